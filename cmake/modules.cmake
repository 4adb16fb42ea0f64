# Sources of a folder: every *.cc except program entry files (*-main.cc), which
# the programs compile themselves.
function(vorq_sources out)
  set(_all)
  foreach(dir ${ARGN})
    file(GLOB _srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cc)
    list(FILTER _srcs EXCLUDE REGEX "-main\\.cc$")
    list(APPEND _all ${_srcs})
  endforeach()
  set(${out} ${_all} PARENT_SCOPE)
endfunction()

function(vorq_flags target)
  target_compile_options(${target} PRIVATE ${VORQ_PRODUCT_FLAGS})
  target_include_directories(${target} PUBLIC
    ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/libvqpp/include ${CMAKE_BINARY_DIR}/generated)
endfunction()
