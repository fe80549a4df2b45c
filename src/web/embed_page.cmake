# Writes the page into a C++ source file as one raw string.
file(READ ${SOURCE} page)
string(FIND "${page}" ")rqvelpage\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${SOURCE} holds the string's closing delimiter")
endif()
file(WRITE ${OUTPUT} "#include \"web_page.h\"\nnamespace rqvel {\nstd::string_view webPageHtml() {\n  static constexpr std::string_view kPage = R\"rqvelpage(${page})rqvelpage\";\n  return kPage;\n}\n}  // namespace rqvel\n")
