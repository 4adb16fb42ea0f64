# The staged install tree: build/stage/ laid out as the system is laid out
# under its prefix, so that a program started from stage/bin finds its
# siblings exactly as a relocated install would.
set(VORQ_STAGE_DIR ${CMAKE_BINARY_DIR}/stage)
set(VORQ_MACHINE_DIR aarch64-tarvo-freebsd14.1/${PROJECT_VERSION})
set(VORQ_STAGE_BIN ${VORQ_STAGE_DIR}/bin)
set(VORQ_STAGE_LIB ${VORQ_STAGE_DIR}/lib/vorq${PROJECT_VERSION_MAJOR}/vorq/${VORQ_MACHINE_DIR})
set(VORQ_STAGE_LIBEXEC ${VORQ_STAGE_DIR}/libexec/vorq${PROJECT_VERSION_MAJOR}/vorq/${VORQ_MACHINE_DIR})

# Copies the file of `target` into the staged folder `dir` under each of the
# given names. Copies, not links: a relocated program finds its prefix from
# its own real path.
function(vorq_stage target dir)
  set(names ${ARGN})
  set(commands)
  set(outputs)
  foreach(name ${names})
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${dir}/${name})
    list(APPEND outputs ${dir}/${name})
  endforeach()
  string(REPLACE "${CMAKE_BINARY_DIR}" "" dir_id "${dir}")
  string(MAKE_C_IDENTIFIER "${dir_id}" dir_id)
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    ${commands}
    DEPENDS ${target}
    COMMENT "Staging ${target} in ${dir}"
    VERBATIM)
  add_custom_target(stage-${target}${dir_id} ALL DEPENDS ${outputs})
  vorq_stage_part(stage-${target}${dir_id})
endfunction()

# Records a target that puts something into the staged tree; the `stage`
# target (defined once every part is known) builds them all and nothing else.
function(vorq_stage_part target)
  set_property(GLOBAL APPEND PROPERTY VORQ_STAGE_PARTS ${target})
endfunction()

# A program of the system: staged in stage/bin and installed in bin.
function(vorq_stage_program target)
  vorq_stage(${target} ${VORQ_STAGE_BIN} ${target})
  install(TARGETS ${target} RUNTIME DESTINATION bin)
endfunction()
