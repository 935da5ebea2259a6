# Included first by the folders of test programs and stand-ins. Their own code needs no
# more than light optimisation and line tables, which compile in half the time of the
# product's -O2 -g; the product's libraries they link keep the build's own flags.
string(REPLACE "-O2" "-O1" CMAKE_CXX_FLAGS_RELWITHDEBINFO "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")
string(REGEX REPLACE "-g( |$)" "-g1\\1" CMAKE_CXX_FLAGS_RELWITHDEBINFO "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")
# Their source files also compile a few at a time as one unit, so the headers every test
# file parses are parsed once per unit. A name in one test file's anonymous namespace
# therefore must not repeat one in another file of the same test program.
set(CMAKE_UNITY_BUILD ON)
