# Linking the ~150 test programs against the static libraries, with their debug information, is
# a large share of a clean build: lld links a test in about a third of the default linker's time
# (gold in about half). Whichever the toolchain has is used; -DOLTO_FAST_LINKER=OFF keeps the default.
option(OLTO_FAST_LINKER "Link with lld, or else gold, when the toolchain has one" ON)
if(OLTO_FAST_LINKER)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" OLTO_HAS_LLD)
  if(OLTO_HAS_LLD)
    add_link_options(-fuse-ld=lld)
  else()
    check_linker_flag(CXX "-fuse-ld=gold" OLTO_HAS_GOLD)
    if(OLTO_HAS_GOLD)
      add_link_options(-fuse-ld=gold)
    endif()
  endif()
endif()

# Every test program carries the debug information of all the static libraries it links: ~40 MB
# each, ~10 GB for a build, which filled a CI machine's disk. Compressed sections keep backtraces
# and gdb working at about a quarter of the size.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-gz OLTO_HAS_COMPRESSED_DEBUG)
if(OLTO_HAS_COMPRESSED_DEBUG)
  add_compile_options(-gz)
  add_link_options(-gz)
endif()

# The libraries' sources are compiled a few to a translation unit: at -O2 with debug information
# most of each file's build was parsing and instantiating the same Qt and coroutine headers, and the
# libraries were half of a clean build. The QML compiler's files (each a byte array behind Qt's
# private QML header) join the batches too. A file that includes a C library's headers stays alone:
# X11's macros (None, Bool, Status …) break the Qt headers that follow in a batch, and GLib's
# headers (under libsecret and AT-SPI) use Qt's `signals` keyword as a name.
option(OLTO_UNITY_BUILD "Compile the libraries' sources in batches" ON)

function(olto_unity_build target)
  if(NOT OLTO_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  get_target_property(sources ${target} SOURCES)
  foreach(source ${sources})
    if(source MATCHES "\\.cpp$" AND EXISTS ${source})
      file(STRINGS ${source} clibrary REGEX "^#include <(X11/|glib|gio/|libsecret/|atspi/|pocketsphinx|speex/)"
           LIMIT_COUNT 1)
      if(clibrary)
        set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  endforeach()
  # A file's own helpers live in an unnamed namespace; inside a batch GCC takes every file for a
  # header and warns of each coroutine frame that holds one of them.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()

# olto_add_library(<folder> DEPS <targets...>)
# Each src/<folder> is one static library `olto_<folder>`; sources are picked up from the folder
# (and its linux/ subfolder) so adding a class is adding its two files.
function(olto_add_library folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources)
    # A folder whose first class has not landed yet still gives a library to link against.
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/olto_${folder}_empty.cpp)
    # file(CONFIGURE) leaves an unchanged file alone, so a new configure run re-links nothing.
    file(CONFIGURE OUTPUT ${empty} CONTENT "// This folder has no classes yet.\nnamespace olto {}\n")
    set(sources ${empty})
  endif()
  add_library(olto_${folder} STATIC ${sources})
  # A folder's QML views are compiled to byte code only: the C++ that the QML compiler writes for
  # each binding took four times as long to build as the byte code, a seventh of a clean build,
  # while these small views' bindings run as fast on the engine's JIT.
  set_target_properties(olto_${folder} PROPERTIES QT_QMLCACHEGEN_ARGUMENTS --only-bytecode)
  target_include_directories(olto_${folder} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(olto_${folder} PUBLIC ${ARG_DEPS})
  olto_unity_build(olto_${folder})
endfunction()

# A test's own code is compiled unoptimised and with line tables only: what it tests lives in the
# optimised libraries with their full debug information, and optimising and describing the test
# programs' own code took about half of their build time. Backtraces of a failing test keep their
# functions, files and lines.
set(OLTO_TEST_COMPILE_OPTIONS -O0 -g1)

# Read by every test program and the test support library before their own code: Qt Test's waits
# without a bound of their own take the suite's scaled bound (see the header). With precompiled
# headers it is the last of them; without, the compiler includes it first.
set(OLTO_TEST_FIRST_HEADER ${PROJECT_SOURCE_DIR}/tests/support/ScaledTryTimeouts.h)
set(OLTO_TEST_FORCED_INCLUDE "SHELL:-include ${OLTO_TEST_FIRST_HEADER}")

# Most of a test program's build is parsing Qt's, the test library's and the coroutine library's
# headers. Each test folder precompiles them once and its programs reuse that. Qt's test module
# defines the folder's own paths for every test, and a precompiled header is only taken by a
# program with the same definitions, hence one per folder rather than one for all.
option(OLTO_TEST_PCH "Precompile the headers every test program includes, once per test folder" ON)

function(olto_test_pch_for_folder out)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(pch olto_testpch_${folder})
  if(NOT TARGET ${pch})
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${pch}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// Builds the test folder's precompiled header.\n")
    add_library(${pch} OBJECT ${source})
    set_target_properties(${pch} PROPERTIES AUTOMOC OFF)
    target_link_libraries(${pch} PRIVATE Qt6::Test olto_testsupport ${ARG_LIBS})
    target_compile_options(${pch} PRIVATE ${OLTO_TEST_COMPILE_OPTIONS})
    target_precompile_headers(${pch} PRIVATE
      <QTest> <QSignalSpy> <QCoroTask>
      <QObject> <QPointer> <QString> <QStringList> <QList> <QHash> <QUrl> <QByteArray>
      <QJsonArray> <QJsonDocument> <QJsonObject> <QFile> <QDir> <QTemporaryDir> <QProcess>
      <QTimer> <QElapsedTimer> <QCoreApplication> <QGuiApplication> <QScreen> <QImage>
      <QQuickItem> <QQuickView>
      <functional> <memory> <optional>
      ${OLTO_TEST_FIRST_HEADER})
  endif()
  set(${out} ${pch} PARENT_SCOPE)
endfunction()

# Linking the libraries' debug information into each of ~160 test programs, compressing it each
# time, was an eighth of a clean build; without it a test links in a third of the time and its
# crash backtraces still name every function. A sanitized build keeps it for its reports' lines.
option(OLTO_TEST_DEBUG_INFO "Keep the libraries' debug information in the test programs" OFF)

function(olto_link_without_library_debug_info target)
  if(NOT OLTO_TEST_DEBUG_INFO AND NOT OLTO_SANITIZE AND NOT OLTO_FUZZ)
    target_link_options(${target} PRIVATE -Wl,--strip-debug)
  endif()
endfunction()

# olto_add_test(<name> SOURCES <files> LIBS <targets> [DESKTOP] [OWN_DESKTOP_WITH_WM] [OWN_DESKTOP_WITH_PANEL]
#               [TIMEOUT s])
# Unit tests run offscreen; DESKTOP tests need the Xvfb + D-Bus session that scripts/test starts
# and are labelled so they can be run (or skipped) as a group.
function(olto_add_test name)
  cmake_parse_arguments(ARG "DESKTOP;OWN_DESKTOP_WITH_WM;OWN_DESKTOP_WITH_PANEL" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test olto_testsupport ${ARG_LIBS})
  target_compile_options(${name} PRIVATE ${OLTO_TEST_COMPILE_OPTIONS})
  if(OLTO_TEST_PCH)
    olto_test_pch_for_folder(pch LIBS ${ARG_LIBS})
    target_precompile_headers(${name} REUSE_FROM ${pch})
    # The program's moc collection is empty when its file includes its own moc output: loading
    # the header for it would cost more than compiling it.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp
                                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  else()
    target_compile_options(${name} PRIVATE ${OLTO_TEST_FORCED_INCLUDE})
  endif()
  olto_link_without_library_debug_info(${name})
  if(ARG_OWN_DESKTOP_WITH_PANEL)
    # A user's desktop: the window manager, and a panel along the bottom edge whose tray shows
    # the program's icon and whose window list shows what a taskbar would.
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/desktop-session --desktop -- $<TARGET_FILE:${name}>)
    set(ARG_DESKTOP TRUE)
  elseif(ARG_OWN_DESKTOP_WITH_WM)
    # A window manager leaves its marks on the display (the active window, the input focus, root
    # properties) after it stops, which would mislead the desktop tests that follow: such a test
    # gets a private desktop of its own.
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/desktop-session --wm -- $<TARGET_FILE:${name}>)
    set(ARG_DESKTOP TRUE)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # The limit only catches a hung test, so it leaves room for a busy machine: a desktop test that
  # takes half a minute alone took nearly two on two cores shared with other work. Sanitized code
  # runs several times slower. The tests' own bounds on waits for a program scale alike
  # (test::realTimeBound).
  set(time_scale 1)
  if(OLTO_SANITIZE)
    set(time_scale 5)
  endif()
  math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * ${time_scale}")
  if(ARG_DESKTOP)
    set_tests_properties(${name} PROPERTIES LABELS desktop TIMEOUT ${ARG_TIMEOUT} RESOURCE_LOCK desktop
      ENVIRONMENT "OLTO_SOURCE_DIR=${PROJECT_SOURCE_DIR};OLTO_TEST_TIME_SCALE=${time_scale}")
  else()
    set_tests_properties(${name} PROPERTIES LABELS unit TIMEOUT ${ARG_TIMEOUT}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;OLTO_SOURCE_DIR=${PROJECT_SOURCE_DIR};OLTO_TEST_TIME_SCALE=${time_scale}")
  endif()
endfunction()

# Every tests/<folder>/tst_<name>.cpp becomes a test executable; a file whose first line is
# "// olto-test: desktop" runs in the desktop group; "// olto-test: desktop-with-wm" in a desktop
# of its own with a window manager; "// olto-test: desktop-with-panel" in one that also has a panel
# with a tray and a window list.
function(olto_add_tests_in_folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    file(STRINGS ${src} first LIMIT_COUNT 1)
    set(extra)
    if(first MATCHES "olto-test: desktop-with-panel")
      list(APPEND extra OWN_DESKTOP_WITH_PANEL)
    elseif(first MATCHES "olto-test: desktop-with-wm")
      list(APPEND extra OWN_DESKTOP_WITH_WM)
    elseif(first MATCHES "olto-test: desktop")
      list(APPEND extra DESKTOP)
    endif()
    if(first MATCHES "timeout=([0-9]+)")
      list(APPEND extra TIMEOUT ${CMAKE_MATCH_1})
    endif()
    olto_add_test(${name} SOURCES ${src} LIBS ${ARG_LIBS} ${extra})
  endforeach()
endfunction()
