# cmake -DOUTPUT=FILE.cpp -DPAGE_SCRIPT=explore.js -DD3_DIR=DIR "-DD3_MODULES=a;b" -P EmbedPageScript.cmake
#
# Writes a C++ source that defines pageScript(): the minified d3 modules, each
# with its licence, then the page's own script, as one text for one <script>
# element. Without D3_DIR the text is empty and the page has no script.
# A text that could end the element early, or open a comment in it, fails.
set(script "")
if(D3_DIR)
  foreach(module IN LISTS D3_MODULES)
    file(READ "${D3_DIR}/${module}/LICENSE" licence)
    file(READ "${D3_DIR}/${module}/dist/${module}.min.js" code)
    string(APPEND script "/* ${module}, ISC licence:\n${licence}*/\n${code}\n")
  endforeach()
  file(READ "${PAGE_SCRIPT}" code)
  string(APPEND script "${code}")
endif()
string(TOLOWER "${script}" lowered)
foreach(forbidden "</script" "<!--")
  string(FIND "${lowered}" "${forbidden}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the page's script holds '${forbidden}', which would break the page")
  endif()
endforeach()

# As bytes, so that no delimiter of a raw string can clash with the text.
file(WRITE "${OUTPUT}.tmp" "${script}")
file(READ "${OUTPUT}.tmp" hex HEX)
file(REMOVE "${OUTPUT}.tmp")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}" "// Made by cmake/EmbedPageScript.cmake at build time; not a source.
#include \"scanreport/page_script.h\"

namespace {
const unsigned char kScript[] = {${bytes}0};
}  // namespace

std::string_view pageScript() {
    return std::string_view(reinterpret_cast<const char *>(kScript), sizeof kScript - 1);
}
")
