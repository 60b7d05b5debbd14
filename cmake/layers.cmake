# Layers, enforced by the build. Each layer's include root is a folder of the build tree
# holding nothing but a link to the layer's own folder, so "program/x.h" or "session/x.h"
# reads the same as in the source tree but only builds in a target that links that layer:
# an include that points up (or sideways, to a layer it does not depend on) fails to
# build, its header simply not on the include path.
#
# The arrows: the driver's layers as driver/CMakeLists.txt names them; program the leaf;
# harness -> program, include; session -> harness, program; dbg51 -> session;
# dap -> session (never dbg51); sim -> program. include/ (the host contract) is for all.

# Gives <target> (with <scope> PUBLIC, PRIVATE or INTERFACE) the include root where <link>
# (a name such as "harness" or "tests/support") leads to the folder <folder> of the tree.
function(t51_include_root target scope link folder)
  string(REPLACE "/" "_" name ${link})
  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  get_filename_component(parent ${root}/${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${link} SYMBOLIC)
  target_include_directories(${target} ${scope} ${root})
endfunction()

# The driver's layers, one static library per folder. PUBLIC names the layers that a
# layer's own headers include; PRIVATE the rest.
#
#   t51_layer(<folder> [PUBLIC <folder>...] [PRIVATE <folder>...])
function(t51_layer folder)
  cmake_parse_arguments(LAYER "" "" "PUBLIC;PRIVATE" ${ARGN})
  t51_collect_sources(sources ${folder})
  list(FILTER sources EXCLUDE REGEX "/driver/exports\\.cpp$")
  add_library(t51_${folder} STATIC ${sources})
  t51_include_root(t51_${folder} PUBLIC ${folder} ${folder})
  target_link_libraries(t51_${folder} PRIVATE t51_warnings)
  foreach(dep IN LISTS LAYER_PUBLIC)
    target_link_libraries(t51_${folder} PUBLIC t51_${dep})
  endforeach()
  foreach(dep IN LISTS LAYER_PRIVATE)
    target_link_libraries(t51_${folder} PRIVATE t51_${dep})
  endforeach()
endfunction()
