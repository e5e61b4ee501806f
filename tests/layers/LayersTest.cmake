# cmake -DCHECK_SCRIPT=<CheckLayers.cmake> -DWORK_DIR=<scratch dir> -P LayersTest.cmake
#
# Runs the layer check on a tree that crosses the layers, where it must fail and name every crossing
# with its line, and on one that keeps to them, where it must pass.

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(script "${WORK_DIR}/CheckLayers.cmake")
file(COPY_FILE "${CHECK_SCRIPT}" "${script}")

function(run_check tree)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK_DIR}/${tree} -P ${script}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(rc "${rc}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
endfunction()

# The lines before the crossing in Bad.cpp carry a semicolon, an open bracket and a continued line,
# which would throw the line count off if the check miscounted.
file(WRITE "${WORK_DIR}/bad/tracker/Bad.cpp" [=[
// Counts the pages read; [see below
#define INKVALE_TWICE(x) \
    ((x) + (x))

#include "tracker/ReaderTracker.h"
#include "catalogue/Catalogue.h"
#include "integration/WidgetStorage.h"
]=])
file(WRITE "${WORK_DIR}/bad/tracker/sync/Pull.h" [=[
#pragma once
#include <QtCore/QObject>
#include "cloud/CloudSyncManager.h"
]=])
file(WRITE "${WORK_DIR}/bad/catalogue/Up.cpp" [=[
#include "../tracker/ReaderTracker.h"
#include <site/Page.h>
]=])
run_check(bad)
if(rc EQUAL 0)
  message(FATAL_ERROR "the check passed a tree that crosses the layers:\n${out}")
endif()
foreach(expected
        "/bad/tracker/Bad.cpp:7: tracker may not include integration/WidgetStorage.h"
        "/bad/tracker/sync/Pull.h:3: tracker may not include cloud/CloudSyncManager.h"
        "/bad/catalogue/Up.cpp:1: catalogue may not include tracker/ReaderTracker.h"
        "/bad/catalogue/Up.cpp:2: catalogue may not include site/Page.h")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check did not report \"${expected}\":\n${out}")
  endif()
endforeach()
string(REGEX MATCHALL " may not include " reports "${out}")
list(LENGTH reports count)
if(NOT count EQUAL 4)
  message(FATAL_ERROR "the check reported ${count} crossings, not 4:\n${out}")
endif()

file(WRITE "${WORK_DIR}/good/model/Page.h" [=[
#include "model/PageKey.h"
#include "Local.h"
#include <QtCore/QString>
]=])
file(WRITE "${WORK_DIR}/good/tracker/ReaderTracker.cpp" [=[
#include "tracker/ReaderTracker.h"
#include "model/Page.h"
#include "platform/Paths.h"
#include "catalogue/Catalogue.h"
#include "theme/Theme.h"
// #include "cloud/CloudSyncManager.h" once the tracker syncs by itself
]=])
file(WRITE "${WORK_DIR}/good/tracker/detail/Deep.h" [=[
#include "../ReaderTracker.h"
#include "../../catalogue/Catalogue.h"
]=])
file(WRITE "${WORK_DIR}/good/offline/Downloads.cpp" [=[
#include "site/Client.h"
#include "tracker/ReaderTracker.h"
]=])
file(WRITE "${WORK_DIR}/good/core/Wiring.cpp" [=[
#include "model/Page.h"
#include "platform/Paths.h"
#include "site/Client.h"
#include "catalogue/Catalogue.h"
#include "theme/Theme.h"
#include "tracker/ReaderTracker.h"
#include "offline/Downloads.h"
#include "cloud/CloudSyncManager.h"
#include "integration/WidgetStorage.h"
]=])
file(WRITE "${WORK_DIR}/good/screens/Home.cpp" [=[
#include "core/Wiring.h"
#include "integration/WidgetStorage.h"
]=])
run_check(good)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the check failed a tree that keeps to the layers:\n${out}")
endif()
