# Puts the phone page together from its sources under ui/phone/: the document page.html
# with the style sheet inside its <style> and the scripts, in the given order, inside its
# one <script> as a single closure. The page's content policy allows exactly that inline
# script and style by their hashes, so the phone runs no other file and no other script.
#
#   cmake -DPAGE=<page.html> -DSTYLE=<phone.css> -DSCRIPTS=<a.js|b.js|...> -DOUTPUT=<file>
#         -P AssemblePhonePage.cmake
#
# The scripts are ES modules with explicit imports, so node can import them in tests. Here
# their import lines go and their `export ` keywords are dropped; that is only sound when
# every import is a plain list of names from a sibling module and no two modules declare
# the same top-level name, which this script checks, failing the build otherwise.

cmake_policy(VERSION 3.25)

set(style_mark "@PHONE_STYLE@")
set(script_mark "@PHONE_SCRIPT@")

file(READ "${PAGE}" page)
file(READ "${STYLE}" style)

foreach(mark IN ITEMS "<style>${style_mark}</style>" "<script>${script_mark}</script>")
  string(FIND "${page}" "${mark}" first)
  string(FIND "${page}" "${mark}" last REVERSE)
  if(first EQUAL -1 OR NOT first EQUAL last)
    message(FATAL_ERROR "${PAGE} must hold ${mark} exactly once.")
  endif()
endforeach()

# A closing tag inside the inline text would end the element early in the browser.
string(TOLOWER "${style}" lower_style)
string(FIND "${lower_style}" "</style" closing)
if(NOT closing EQUAL -1)
  message(FATAL_ERROR "${STYLE} must not contain a closing style tag.")
endif()
string(FIND "${style}" "${script_mark}" inner_mark)
if(NOT inner_mark EQUAL -1)
  message(FATAL_ERROR "${STYLE} must not contain ${script_mark}.")
endif()

set(identifier "[A-Za-z_$][A-Za-z0-9_$]*")
set(plain_import "\nimport \\{[^}\n]*\\} from '\\./[a-z0-9-]+\\.js';")
string(REPLACE "|" ";" script_files "${SCRIPTS}")
set(script "(() => {\n'use strict';\n")
set(declared "")
foreach(file IN LISTS script_files)
  file(READ "${file}" source)
  # A line break in front, so every line of the file starts after one.
  set(source "\n${source}")

  if(source MATCHES "\nimport \\{[^}\n]* as ")
    message(FATAL_ERROR "${file}: an import renames a name, which one closure cannot do.")
  endif()
  string(REGEX REPLACE "${plain_import}" "" source "${source}")
  if(source MATCHES "\n[ \t]*import[ {*]")
    message(FATAL_ERROR "${file}: every import must be one line of names from a sibling module.")
  endif()
  if(source MATCHES "\nexport (default|\\{|\\*)")
    message(FATAL_ERROR "${file}: only declarations may be exported.")
  endif()
  string(REGEX REPLACE "\nexport " "\n" source "${source}")

  string(REGEX MATCHALL "\n(async function|function|const|let|class) ${identifier}" declarations "${source}")
  foreach(declaration IN LISTS declarations)
    string(REGEX REPLACE "^\n(async function|function|const|let|class) " "" name "${declaration}")
    if(name IN_LIST declared)
      message(FATAL_ERROR "${file}: the top-level name ${name} is declared by another phone module too.")
    endif()
    list(APPEND declared "${name}")
  endforeach()

  get_filename_component(file_name "${file}" NAME)
  string(APPEND script "\n// ${file_name}${source}")
endforeach()
string(APPEND script "})();\n")

string(TOLOWER "${script}" lower_script)
string(FIND "${lower_script}" "</script" closing)
if(NOT closing EQUAL -1)
  message(FATAL_ERROR "The phone scripts must not contain a closing script tag.")
endif()

string(REPLACE "${style_mark}" "${style}" page "${page}")
string(REPLACE "${script_mark}" "${script}" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
