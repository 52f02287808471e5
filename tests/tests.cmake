# The test suite: unit tests of the DOS layer and of judge's verdicts, and
# data tables run against the built executables.
find_package(GTest REQUIRED)
include(GoogleTest)

add_executable(dos_test
  dos/integer_input_test.cc
  dos/in_file_test.cc
  dos/text_input_test.cc
  dos/text_output_test.cc)
target_link_libraries(dos_test PRIVATE dos GTest::gtest_main)
gtest_discover_tests(dos_test)

# judge's own mechanisms, one at a time: handed-in files, the system-call
# filters' decisions, the pump that copies a run's output and error, how a
# run's end is classified, the verdict rules, the checker's report, the
# task file, what is shown of a program's output, the proposed time limit.
add_executable(judge_test
  judge/checker_report_test.cc
  judge/run/pump_test.cc
  judge/run/run_test.cc
  judge/sandbox/handed_in_test.cc
  judge/sandbox/syscall_filter_test.cc
  judge/shown_output_test.cc
  judge/task_file_test.cc
  judge/time_proposal_test.cc
  judge/verdict_test.cc)
target_link_libraries(judge_test PRIVATE judge_core GTest::gtest_main)
gtest_discover_tests(judge_test)

add_test(NAME kelmo_cases
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/kelmo_cases.py $<TARGET_FILE:kelmo>)
add_test(NAME checker_cases
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/checker_cases.py $<TARGET_FILE:checker>)
add_test(NAME validate_input_cases
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/validate_input_cases.py
          $<TARGET_FILE:validate-input> ${PROJECT_SOURCE_DIR}/task/tests)
add_test(NAME generate_input_cases
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/generate_input_cases.py
          $<TARGET_FILE:generate-input> $<TARGET_FILE:validate-input>)
# judge end to end: each table of judge_cases.py a test of its own, so
# that they run in parallel; the tables' names come from the script.
execute_process(COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/judge_cases.py --tables
  OUTPUT_VARIABLE judge_tables OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/judge_cases.py)
string(REPLACE "\n" ";" judge_tables "${judge_tables}")
foreach(table ${judge_tables})
  add_test(NAME judge_cases_${table}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/judge_cases.py
            ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}/task/tests ${table})
endforeach()
# The command lines, paths from the user's folder, solutions from sources;
# ./run builds the project's build/ as a user's call does.
add_test(NAME judge_cli_cases
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/judge_cli_cases.py
          ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
# Alone: the build that ./run makes must not race another test's use of the
# build folder (install_cases installs from it and packages it).
set_tests_properties(judge_cli_cases PROPERTIES TIMEOUT 1200 RUN_SERIAL TRUE)
# The sandbox against hostile solutions, and judge's word on its folders.
add_test(NAME judge_sandbox_cases
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/judge_sandbox_cases.py
          ${PROJECT_BINARY_DIR})
set_tests_properties(judge_sandbox_cases PROPERTIES SKIP_RETURN_CODE 77)
# Contestants' code against every step that reads or runs it: the compile
# and the syntax check, the run users, the machine's counts, the fixed
# environment, a sandbox that must not be done without, the limits.
add_test(NAME judge_contain_cases
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/judge_contain_cases.py
          ${PROJECT_BINARY_DIR})
# The JSON report and the page, the page rendered by chromium.
add_test(NAME judge_report_cases
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/judge_report_cases.py
          ${PROJECT_BINARY_DIR})
# Misbehaving solutions against the run's whole tree: memory, processes, CPU,
# what they leave, streams, unprivileged unsandboxed runs.
add_test(NAME judge_tree_cases
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/judge_tree_cases.py ${PROJECT_BINARY_DIR})
foreach(target first_line kelmo)
  add_test(NAME fuzz_regressions_${target}
    COMMAND replay_${target} ${PROJECT_SOURCE_DIR}/fuzz/regressions/${target})
endforeach()
if(TASK_STATIC)
  # The installation and the Debian package, from the release build.
  add_test(NAME install_cases
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/install_cases.py
            ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  add_test(NAME static_binaries
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/static_binaries.py
            $<TARGET_FILE:kelmo> $<TARGET_FILE:checker>)
  set_tests_properties(static_binaries PROPERTIES SKIP_RETURN_CODE 77)
endif()
# The task file's two readers, judge and the export, on the same files.
add_test(NAME task_file_cases
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/task_file_cases.py
          ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
add_test(NAME adapter_cases
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/adapter_cases.py ${PROJECT_BINARY_DIR})
if(TASK_STATIC)
  # The packages carry the static checker-cms and are judged by static
  # validators: from the release build.
  add_test(NAME package_cases
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/package_cases.py
            ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
endif()

# A misbehaving solution of the tree tables: small and static, so that it
# starts fast and its sizes are its own. Never built with the sanitizers,
# whose shadow memory no memory limit allows.
add_executable(misbehave tests/misbehave.c)
set_property(TARGET misbehave PROPERTY COMPILE_OPTIONS "")
set_property(TARGET misbehave PROPERTY LINK_OPTIONS -static)

# The cgroup code on a real cgroup v2 kernel, and judge's tree tables in
# each way a machine lays out cgroup v2 (tests/v2_guest.py boots the
# kernel as a process): runs as kernels before 5.14 and 5.19 have them,
# and judge as root in a login session's scope, alone in a delegated
# scope, an ordinary user alone in a scope delegated to it, and the root
# cgroup without systemd. Each boots its own kernel, so they run in
# parallel. Skipped only where User-mode Linux is not installed. Not in a
# sanitizer build: the sanitizers' shadow memory needs more address space
# than that kernel gives a process (512 GiB).
add_executable(cgroup_test judge/run/cgroup_test.cc)
target_link_libraries(cgroup_test PRIVATE judge_run GTest::gtest_main)
if(NOT TASK_SANITIZE)
  add_test(NAME cgroup_test_v2
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/v2_guest.py
            ${PROJECT_BINARY_DIR} unit)
  set(v2_tests cgroup_test_v2)
  foreach(layout session delegated user root)
    add_test(NAME judge_tree_v2_${layout}
      COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/v2_guest.py
              ${PROJECT_BINARY_DIR} ${layout})
    list(APPEND v2_tests judge_tree_v2_${layout})
  endforeach()
  set_tests_properties(${v2_tests} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
endif()
