# The protocol status component and its window.
find_package(Qt6 REQUIRED COMPONENTS Widgets)

add_library(chipfeed_status STATIC
  ${CMAKE_CURRENT_LIST_DIR}/status_values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/meter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/standard_display.cpp
  ${CMAKE_CURRENT_LIST_DIR}/protocol_status.cpp
)
set_target_properties(chipfeed_status PROPERTIES AUTOMOC ON)
target_include_directories(chipfeed_status PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(chipfeed_status PUBLIC Qt6::Widgets chipfeed_port)
target_link_libraries(chipfeed_status PUBLIC chipfeed_protocol)
