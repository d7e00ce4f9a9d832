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

# Precompiled headers (opt-in): the common Qt, QCoro and standard headers parsed once per library
# and once per test folder instead of once per file. Each library builds its own (its compile
# definitions depend on the Qt modules it links); the test programs of a folder share one, built
# by a small carrier program with exactly their settings, since a precompiled header is only valid
# for the definitions it was made with. Off by default: measured with GCC 12 here, a library file
# compiled about 5% faster and a test file 7-20% slower (the files' time goes to instantiating and
# optimising, not to reading Qt's headers), so a clean build gains nothing from them.
option(OLTO_PCH "Precompile the common Qt headers of each library and test folder" OFF)
set(OLTO_PCH_CORE_HEADERS
    <QObject> <QString> <QStringList> <QList> <QHash> <QSet> <QPointer> <QByteArray> <QUrl> <QUuid>
    <QDateTime> <QJsonObject> <QJsonArray> <QJsonDocument> <algorithm> <functional> <memory> <optional>
    <vector>)
# Every library of src/ links Qt GUI and QCoro through core.
set(OLTO_PCH_HEADERS ${OLTO_PCH_CORE_HEADERS} <QColor> <QGuiApplication> <QCoroTask>)
# Added for targets that link Qt Quick themselves.
set(OLTO_PCH_QUICK_HEADERS <QQmlEngine> <QQuickItem>)
# The test programs' (every test links QtTest and, through its fixtures, Quick).
set(OLTO_PCH_TEST_HEADERS ${OLTO_PCH_HEADERS} ${OLTO_PCH_QUICK_HEADERS} <QtTest> <QSignalSpy> <QTemporaryDir>
    <QProcess> <QDir> <QFile> <QScreen>)
# ccache caches a file compiled with a precompiled header only when it may preprocess with it.
if(OLTO_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  add_compile_options(-fpch-preprocess)
endif()

# glib's headers use "signals" as an identifier, so a file that includes them puts them before
# any Qt header: it is compiled without the precompiled (Qt) header.
function(olto_keep_glib_users_out_of_pch target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(source ${sources})
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    if(NOT IS_ABSOLUTE ${source})
      set(source ${source_dir}/${source})
    endif()
    if(EXISTS ${source})
      file(STRINGS ${source} glib_includes REGEX "^#include <(glib|gio|gobject|libsecret|atspi)")
      if(glib_includes)
        set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endif()
  endforeach()
endfunction()

# olto_precompile_headers(<target> <headers...>): <target>'s own precompiled header.
function(olto_precompile_headers target)
  if(OLTO_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
    olto_keep_glib_users_out_of_pch(${target})
  endif()
endfunction()

# Called at the end of the library's folder, once everything it links is known.
function(olto_precompile_library_headers target)
  get_target_property(links ${target} LINK_LIBRARIES)
  set(headers ${OLTO_PCH_HEADERS})
  if("Qt6::Quick" IN_LIST links)
    list(APPEND headers ${OLTO_PCH_QUICK_HEADERS})
  endif()
  olto_precompile_headers(${target} ${headers})
endfunction()

# olto_share_precompiled_headers(<carrier> LIBS <targets...> HEADERS <headers...>)
# Makes the program <carrier>, empty, linking LIBS: its precompiled header is made once and each
# program that links the same LIBS (and nothing that changes its compile definitions) reuses it
# with target_precompile_headers(<program> REUSE_FROM <carrier>). Does nothing without OLTO_PCH.
function(olto_share_precompiled_headers carrier)
  cmake_parse_arguments(ARG "" "" "LIBS;HEADERS" ${ARGN})
  if(NOT OLTO_PCH)
    return()
  endif()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${carrier}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "int main() { return 0; }\n")
  add_executable(${carrier} ${source})
  set_target_properties(${carrier} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  target_link_libraries(${carrier} PRIVATE ${ARG_LIBS})
  target_precompile_headers(${carrier} PRIVATE ${ARG_HEADERS})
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
  target_include_directories(olto_${folder} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(olto_${folder} PUBLIC ${ARG_DEPS})
  if(OLTO_PCH)
    # A deferred call reads its arguments when it runs: the target's name is written in now.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL olto_precompile_library_headers [[olto_${folder}]])")
  endif()
endfunction()

# olto_add_test(<name> SOURCES <files> LIBS <targets> [DESKTOP] [TIMEOUT s] [PCH_FROM <carrier>])
# Unit tests run offscreen; DESKTOP tests need the Xvfb + D-Bus session that scripts/test starts
# and are labelled so they can be run (or skipped) as a group. PCH_FROM names the
# olto_share_precompiled_headers carrier made with the same LIBS.
function(olto_add_test name)
  cmake_parse_arguments(ARG "DESKTOP" "TIMEOUT;PCH_FROM" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test olto_testsupport ${ARG_LIBS})
  if(ARG_PCH_FROM AND TARGET ${ARG_PCH_FROM})
    target_precompile_headers(${name} REUSE_FROM ${ARG_PCH_FROM})
    olto_keep_glib_users_out_of_pch(${name})
  endif()
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(ARG_DESKTOP)
    set_tests_properties(${name} PROPERTIES LABELS desktop TIMEOUT ${ARG_TIMEOUT} RESOURCE_LOCK desktop
      ENVIRONMENT "OLTO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  else()
    set_tests_properties(${name} PROPERTIES LABELS unit TIMEOUT ${ARG_TIMEOUT}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;OLTO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endif()
endfunction()

# Every tests/<folder>/tst_<name>.cpp becomes a test executable; a file whose first line is
# "// olto-test: desktop" runs in the desktop group.
function(olto_add_tests_in_folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  # One precompiled header for the folder's tests: they all link the same libraries.
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(carrier olto_tests_${folder}_pch)
  if(tests)
    olto_share_precompiled_headers(${carrier} LIBS Qt6::Test olto_testsupport ${ARG_LIBS}
      HEADERS ${OLTO_PCH_TEST_HEADERS})
  endif()
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    file(STRINGS ${src} first LIMIT_COUNT 1)
    set(extra)
    if(first MATCHES "olto-test: desktop")
      list(APPEND extra DESKTOP)
    endif()
    if(first MATCHES "timeout=([0-9]+)")
      list(APPEND extra TIMEOUT ${CMAKE_MATCH_1})
    endif()
    olto_add_test(${name} SOURCES ${src} LIBS ${ARG_LIBS} PCH_FROM ${carrier} ${extra})
  endforeach()
endfunction()
