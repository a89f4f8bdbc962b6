# The X11 talk-key sources (global shortcuts, side buttons) once more as a small library of
# their own, so the host unit tests can run them against a private Xvfb without Qt.
# The host itself gets the same sources through this folder's glob.
find_package(X11 REQUIRED COMPONENTS Xi)
file(GLOB TALVANE_X11_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/x11_*.cpp)
add_library(talvane_x11 STATIC EXCLUDE_FROM_ALL ${TALVANE_X11_SOURCES})
target_include_directories(talvane_x11 PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(talvane_x11 PUBLIC X11::X11 X11::Xi Threads::Threads)

# The host unit tests are defined later in the tree; link them once they exist.
function(talvane_link_x11_tests)
  if(TARGET talvane_host_tests)
    target_link_libraries(talvane_host_tests PRIVATE talvane_x11)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL talvane_link_x11_tests)
