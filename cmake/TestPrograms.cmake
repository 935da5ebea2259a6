# Included first by the folders of test programs and stand-ins. Their own code needs no
# more than light optimisation and line tables, which compile in half the time of the
# product's -O2 -g; the product's libraries they link keep the build's own flags.
string(REPLACE "-O2" "-O1" CMAKE_CXX_FLAGS_RELWITHDEBINFO "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")
string(REGEX REPLACE "-g( |$)" "-g1\\1" CMAKE_CXX_FLAGS_RELWITHDEBINFO "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")
