# Shared build rules: warnings, sanitizers and the helpers every folder uses.

set(VANDARO_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(VANDARO_WERROR)
  list(APPEND VANDARO_WARNINGS -Werror)
endif()

if(VANDARO_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(VANDARO_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(VANDARO_SANITIZE)
  message(FATAL_ERROR "VANDARO_SANITIZE must be empty, 'address' or 'thread'")
endif()

# A fuzz build instruments everything it compiles, so the parsers under test report coverage.
if(VANDARO_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# vandaro_component(NAME <target> SOURCES <files...> [DEPS <targets...>])
# A static library of the internals made from the files listed (relative to the calling
# folder), one a line in the caller, so a new file is one added line.
function(vandaro_component)
  cmake_parse_arguments(C "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_library(${C_NAME} STATIC ${C_SOURCES})
  target_include_directories(${C_NAME} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  target_compile_options(${C_NAME} PRIVATE ${VANDARO_WARNINGS})
  target_link_libraries(${C_NAME} PUBLIC ${C_DEPS})
endfunction()

# vandaro_plugin_module(<target> <output name> SOURCES ... [LIBS ...])
# A real plug-in module: an ELF shared object named "<output name>.tpi", written against
# include/vandaro/tpi.h alone, in the same folder as libvandaro.so unless OUTPUT_DIR says else.
function(vandaro_plugin_module target outname)
  cmake_parse_arguments(M "" "OUTPUT_DIR" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${M_SOURCES})
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".tpi" OUTPUT_NAME ${outname}
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
  if(M_OUTPUT_DIR)
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${M_OUTPUT_DIR})
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include)
  target_compile_options(${target} PRIVATE ${VANDARO_WARNINGS})
  target_link_libraries(${target} PRIVATE ${M_LIBS})
  target_link_options(${target} PRIVATE -Wl,-z,defs)
endfunction()
