# The About window and what it shows.
find_package(Qt6 REQUIRED COMPONENTS Widgets)

add_library(chipfeed_about STATIC
  ${CMAKE_CURRENT_LIST_DIR}/about_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/about_window.cpp
)
set_target_properties(chipfeed_about PROPERTIES AUTOMOC ON)
target_include_directories(chipfeed_about PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(chipfeed_about PUBLIC Qt6::Widgets)

# The version shown is the one the project declares; parts it leaves out count as 0.
foreach(part MAJOR MINOR PATCH TWEAK)
  set(chipfeed_version_part "${PROJECT_VERSION_${part}}")
  if(chipfeed_version_part STREQUAL "")
    set(chipfeed_version_part 0)
  endif()
  target_compile_definitions(chipfeed_about PRIVATE CHIPFEED_VERSION_${part}=${chipfeed_version_part})
endforeach()
