# Writes the bytes of IN as the C++ array behind deliveredTable() into OUT.
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT} "// Made by the build from zarbdata.dat.\n#include \"content/delivered_table.h\"\n\n"
  "namespace zarb {\nconst std::vector<uint8_t>& deliveredTable() {\n"
  "    static const std::vector<uint8_t> table{${bytes}};\n    return table;\n}\n}  // namespace zarb\n")
