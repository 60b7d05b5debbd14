# The driver's layers, one static library per folder. A layer sees only its own folder and
# the folders of the layers it names, so an include that points up (or sideways, to a layer
# it does not depend on) fails to build: its header is simply not on the include path.
# PUBLIC names the layers that a layer's own headers include; PRIVATE the rest.
#
#   t51_layer(<folder> [PUBLIC <folder>...] [PRIVATE <folder>...])
function(t51_layer folder)
  cmake_parse_arguments(LAYER "" "" "PUBLIC;PRIVATE" ${ARGN})
  # The include root of a layer holds nothing but a link to the layer's folder.
  set(root ${CMAKE_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)

  t51_collect_sources(sources ${folder})
  list(FILTER sources EXCLUDE REGEX "/driver/exports\\.cpp$")
  add_library(t51_${folder} STATIC ${sources})
  target_include_directories(t51_${folder} PUBLIC ${root})
  target_link_libraries(t51_${folder} PRIVATE t51_warnings)
  foreach(dep IN LISTS LAYER_PUBLIC)
    target_link_libraries(t51_${folder} PUBLIC t51_${dep})
  endforeach()
  foreach(dep IN LISTS LAYER_PRIVATE)
    target_link_libraries(t51_${folder} PRIVATE t51_${dep})
  endforeach()
endfunction()
