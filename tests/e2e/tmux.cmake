# The toolkit binding's demo program and its tmux tests (real widgets on a
# real terminal). Included from tests/e2e/CMakeLists.txt.
add_executable(varno_ui_demo ${CMAKE_CURRENT_LIST_DIR}/ui_demo.cpp)
target_link_libraries(varno_ui_demo PRIVATE varno_core varno_ui)

find_program(TMUX_PROGRAM tmux)
find_package(Python3 COMPONENTS Interpreter)
if(TMUX_PROGRAM AND Python3_Interpreter_FOUND)
  set(VARNO_TMUX_UI_CASES
    layout hotkeys framekeys taborder msgbox msgbox_escape options password
    sortedlist selectall leftbox dialog dialog_end notice notice_end dropdown scroll early_message load_box load_end rules longitem windows
    too_small no_tty)
  foreach(case IN LISTS VARNO_TMUX_UI_CASES)
    add_test(NAME tmux_ui_${case}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/tmux_ui_test.py
              --demo $<TARGET_FILE:varno_ui_demo> ${case})
    set_tests_properties(tmux_ui_${case} PROPERTIES LABELS "tmux;e2e" TIMEOUT 120)
  endforeach()
endif()
