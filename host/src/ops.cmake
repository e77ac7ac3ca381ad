# Sources of the custom-operator half of the stand-in: definitions, plug-in loading,
# dialogs, operator instances and their life cycle.
set(ZR_HOST_OPS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/op_definition.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/op_instance.cpp
)
