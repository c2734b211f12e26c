# The library code is compiled once for each of its two homes, into object libraries:
# freestanding (what the shipped library is linked from) and hosted (unit tests, tools, the
# sim's host-side helpers). Libraries are linked from those objects, never recompiled.

# Warnings are errors in the library and in the simulator.
set(PLINX_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers -Werror)
set(PLINX_CODE_FLAGS -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/= -fno-exceptions -fno-rtti
    -fno-threadsafe-statics)
set(PLINX_FREESTANDING_FLAGS -ffreestanding -fno-stack-protector -fno-asynchronous-unwind-tables
    -fvisibility=hidden -fno-plt)
set(PLINX_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)

# plinx_objects(<name> FREESTANDING|HOSTED <sources>...)
function(plinx_objects name home)
  add_library(${name} OBJECT ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${PLINX_GENERATED_DIR})
  target_compile_options(${name} PRIVATE ${PLINX_CODE_FLAGS} ${PLINX_WARNINGS})
  if(home STREQUAL "FREESTANDING")
    target_compile_options(${name} PRIVATE ${PLINX_FREESTANDING_FLAGS})
    target_compile_definitions(${name} PRIVATE PLINX_FREESTANDING=1)
  elseif(home STREQUAL "HOSTED")
    target_compile_options(${name} PRIVATE ${PLINX_SAN_FLAGS})
  else()
    message(FATAL_ERROR "plinx_objects(${name}): FREESTANDING or HOSTED, not '${home}'")
  endif()
endfunction()

# plinx_freestanding_library(<name> <freestanding object libraries>...): a shared library with
# no C run time, no entry point and only the exported interface's names. libstdc++ and libgcc
# come in statically for their header-only parts' helpers; anything else they need is a link
# error.
function(plinx_freestanding_library name)
  add_library(${name} SHARED)
  target_link_libraries(${name} PRIVATE ${ARGN})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  if(WIN32)
    set(exports ${CMAKE_SOURCE_DIR}/framework/plinx/exports.def)
    target_link_options(${name} PRIVATE -nostdlib -Wl,--no-undefined -Wl,--entry=0
        -Wl,--exclude-all-symbols -Wl,--enable-stdcall-fixup ${exports})
    set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".dll")
  else()
    set(exports ${CMAKE_SOURCE_DIR}/framework/plinx/exports.map)
    target_link_options(${name} PRIVATE -nostdlib -Wl,--no-undefined -Wl,-z,noexecstack
        -Wl,--version-script=${exports})
    set_target_properties(${name} PROPERTIES PREFIX "lib")
  endif()
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${exports})
  target_link_libraries(${name} PRIVATE -Wl,-Bstatic -Wl,--start-group -lstdc++ -lgcc -Wl,--end-group)
endfunction()
