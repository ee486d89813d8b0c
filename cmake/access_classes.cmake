# The access-class tables of the address types are generated at build time
# from their data file (core/values/access_classes.txt) by a small tool, and
# compiled into kv7_values.
add_executable(kv7_access_class_gen ${CMAKE_SOURCE_DIR}/core/values/gen/access_class_gen.cpp)
set(KV7_ACCESS_CLASS_TABLES ${CMAKE_BINARY_DIR}/generated/access_class_tables.cpp)
add_custom_command(
  OUTPUT ${KV7_ACCESS_CLASS_TABLES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND kv7_access_class_gen ${CMAKE_SOURCE_DIR}/core/values/access_classes.txt
          ${KV7_ACCESS_CLASS_TABLES}
  DEPENDS kv7_access_class_gen ${CMAKE_SOURCE_DIR}/core/values/access_classes.txt
  COMMENT "Generating the access-class tables"
  VERBATIM)
target_sources(kv7_values PRIVATE ${KV7_ACCESS_CLASS_TABLES})
