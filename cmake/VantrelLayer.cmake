# vantrel_layer(NAME DIR LINKS...): one static library per layer from the sources in DIR.
function(vantrel_layer name)
  cmake_parse_arguments(L "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  add_library(vantrel::${name} ALIAS ${name})
  target_link_libraries(${name} PUBLIC vantrel_options ${L_LINKS})
endfunction()
