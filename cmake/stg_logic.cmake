# The stimulus generator's own logic image is generated at build time: the
# pattern of link/modrail.h packed by a small tool into a source of
# kv7_stimulus.
add_executable(kv7_stg_logic_gen ${CMAKE_SOURCE_DIR}/instruments/stimulus/gen/stg_logic_gen.cpp)
target_include_directories(kv7_stg_logic_gen PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(kv7_stg_logic_gen PRIVATE kv7_tools)
set(KV7_STG_LOGIC ${CMAKE_BINARY_DIR}/generated/stg_logic_image.cpp)
add_custom_command(
  OUTPUT ${KV7_STG_LOGIC}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND kv7_stg_logic_gen ${KV7_STG_LOGIC}
  DEPENDS kv7_stg_logic_gen
  COMMENT "Generating the stimulus generator's logic image"
  VERBATIM)
target_sources(kv7_stimulus PRIVATE ${KV7_STG_LOGIC})
