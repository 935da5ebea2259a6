# Writes a copy of one html page of the asset folder with every @MIRROWVALE_VERSION@
# replaced by the project's version (see EmbedAssets.cmake). Only that one placeholder is
# touched, so any other text with @ signs in the page stays exactly as written.
#   cmake -DINPUT=<page> -DOUTPUT=<copy> -DVERSION=<x.y.z> -P WriteVersionIntoPage.cmake
file(READ "${INPUT}" page)
string(REPLACE "@MIRROWVALE_VERSION@" "${VERSION}" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
