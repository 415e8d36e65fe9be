# The browser PC's build, configured with emcmake (`make web`): the system and the browser PC as
# WebAssembly, the page, and the font atlas, all into TASKLAB_WEB_DIR.

set(TASKLAB_WEB_DIR ${CMAKE_BINARY_DIR}/web CACHE PATH "Where the page is built")
# An 8x16 VGA face with the box-drawing and Cyrillic glyphs, from Debian's console-setup-linux.
set(TASKLAB_FONT /usr/share/consolefonts/FullCyrSlav-VGA16.psf.gz CACHE FILEPATH
    "The PSF font the page's atlas is made from")
if(NOT EXISTS ${TASKLAB_FONT})
    message(FATAL_ERROR "the page's font ${TASKLAB_FONT} is missing: it comes with Debian's "
        "console-setup-linux (apt-get install console-setup-linux)")
endif()

# Debian's emscripten runs its optimizer under the system's Node.js, which finds acorn only there.
set_property(GLOBAL PROPERTY RULE_LAUNCH_COMPILE "env NODE_PATH=/usr/share/nodejs")
set_property(GLOBAL PROPERTY RULE_LAUNCH_LINK "env NODE_PATH=/usr/share/nodejs")
file(MAKE_DIRECTORY ${TASKLAB_WEB_DIR})

set(BROWSER_DIR ${CMAKE_SOURCE_DIR}/src/platform/browser)
# The browser PC (font_atlas.cpp is a host tool, built below).
set(BROWSER_SOURCES
    src/platform/pc_clock.cpp
    src/platform/browser/browser_pc.cpp
    src/platform/browser/pc_time.cpp)
# The run-time error's place is the browser PC's own: its code has no image address.
list(FILTER SYSTEM_SOURCES EXCLUDE REGEX "src/platform/run_error\\.cpp$")

# The page's program is the lesson's: the same run, traced from power on and open to the viewer
# beside the screen.
add_executable(tasklab src/lifecycle/lesson/lesson_main.cpp ${SYSTEM_SOURCES} ${BROWSER_SOURCES})
target_include_directories(tasklab PRIVATE src)
target_compile_options(tasklab PRIVATE -O2)
set_target_properties(tasklab PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TASKLAB_WEB_DIR})
set(EXPORTS _main,_tasklab_video_memory,_tasklab_cursor,_tasklab_key,_tasklab_tick_record)
set(EXPORTS ${EXPORTS},_tasklab_boot_screen,_tasklab_set_catch_up_limit)
set(EXPORTS ${EXPORTS},_tasklab_lateness_step_micros,_tasklab_lateness_buckets)
# The run: its seed and the keys of its schedule (browser_pc.cpp).
set(EXPORTS ${EXPORTS},_tasklab_set_seed,_tasklab_schedule_key,_tasklab_ticks)
# The PC's time, as the page controls it (pc_time.cpp).
set(EXPORTS ${EXPORTS},_tasklab_set_rate,_tasklab_pause,_tasklab_resume,_tasklab_step_tick)
set(EXPORTS ${EXPORTS},_tasklab_step_to_mark,_tasklab_pc_millis,_tasklab_time_state)
set(EXPORTS ${EXPORTS},_tasklab_run_to,_tasklab_pc_micros,_tasklab_at_mark)
# What the lesson's viewer reads (lesson_main.cpp).
set(EXPORTS ${EXPORTS},_tasklab_trace_ring,_tasklab_trace_capacity,_tasklab_trace_recorded)
set(EXPORTS ${EXPORTS},_tasklab_boot_tick,_tasklab_bios_tick,_tasklab_lesson_state)
set(EXPORTS ${EXPORTS},_tasklab_set_conditions)
target_link_options(tasklab PRIVATE
    -O2
    # The processor gives the page its turn from deep inside the system's calls. It never does so
    # from under a frame of the C++ library (no code of the processor's runs as a callback of
    # std::), so the library is left without the unwinding code: a smaller module, which comes
    # sooner over a slow link.
    -sASYNCIFY -sASYNCIFY_IMPORTS=[JsGiveTurn] -sASYNCIFY_STACK_SIZE=65536
    "-sASYNCIFY_REMOVE=['std::*']"
    # One instance a run: the page makes a new one for every start.
    -sMODULARIZE -sEXPORT_NAME=createTasklab -sENVIRONMENT=web
    -sEXPORTED_FUNCTIONS=[${EXPORTS}] -sEXPORTED_RUNTIME_METHODS=[HEAPU8,HEAPU32,HEAP32,HEAPU16,HEAP16]
    # A run-time error's report names the place in the code, which needs the code's offsets.
    -sUSE_OFFSET_CONVERTER
    -sFILESYSTEM=0 -sINITIAL_MEMORY=4194304 -sTOTAL_STACK=1048576)

# The lesson's downloads (trace.json, timeline.svg) are drawn by the trace tool's own code, and the
# lab's comparisons run the whole program on the virtual PC as tasklab-trace does (lesson_lab.cpp),
# both in one module that the page fetches only when a download or a comparison is asked for: on
# the page's main thread for a download, in a Web Worker for a comparison. With the trace log's
# code, whose Printable the drawing quotes the run's arguments with. The virtual PC ends a run by
# throwing, so the module has C++ exceptions (WebAssembly's own); the system is built as for the
# virtual PC, with an interrupt point at every access to the shared state.
add_executable(tasklab-export src/lifecycle/lesson/lesson_export.cpp
    src/lifecycle/lesson/lesson_lab.cpp ${SYSTEM_SOURCES} ${VIRTUAL_SOURCES} ${TOOLS_SOURCES}
    ${TRACELOG_SOURCES} ${TOOLRUN_SOURCES})
target_include_directories(tasklab-export PRIVATE src)
target_compile_definitions(tasklab-export PRIVATE TASKLAB_SHARED_ACCESS_POINTS)
target_compile_options(tasklab-export PRIVATE -Oz -fwasm-exceptions)
set_target_properties(tasklab-export PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TASKLAB_WEB_DIR})
set(EXPORT_EXPORTS _tasklab_export_events,_tasklab_export_run,_tasklab_export_length)
set(EXPORT_EXPORTS ${EXPORT_EXPORTS},_tasklab_export_conditions,_tasklab_lab_run,_tasklab_lab_text)
target_link_options(tasklab-export PRIVATE
    -Oz -fwasm-exceptions -sMODULARIZE -sEXPORT_NAME=createTasklabExport -sENVIRONMENT=web,worker
    -sEXPORTED_FUNCTIONS=[${EXPORT_EXPORTS},_malloc,_free]
    -sEXPORTED_RUNTIME_METHODS=[HEAPU8,stringToUTF8,lengthBytesUTF8,UTF8ToString]
    # A long run's trace.json needs more than the start's memory.
    -sFILESYSTEM=0 -sALLOW_MEMORY_GROWTH=1)

# The atlas: a host tool, built with the build machine's own compiler, reads the font.
find_program(HOST_CXX NAMES c++ g++ clang++ REQUIRED)
set(ATLAS_TOOL ${CMAKE_BINARY_DIR}/font_atlas)
add_custom_command(OUTPUT ${ATLAS_TOOL}
    COMMAND ${HOST_CXX} -std=c++20 -O1 -Wall -Wextra -Wconversion -Wsign-conversion
        $<$<BOOL:${TASKLAB_WERROR}>:-Werror>
        -I ${CMAKE_SOURCE_DIR}/src ${BROWSER_DIR}/font_atlas.cpp -o ${ATLAS_TOOL}
    DEPENDS ${BROWSER_DIR}/font_atlas.cpp ${CMAKE_SOURCE_DIR}/src/base/cp866.h
    COMMENT "Font atlas tool (host compiler)")
add_custom_command(OUTPUT ${TASKLAB_WEB_DIR}/font-8x16.bin
    COMMAND sh -c "gzip -dc \"$1\" | \"$2\" > \"$3.part\" && mv \"$3.part\" \"$3\"" sh
        ${TASKLAB_FONT} ${ATLAS_TOOL} ${TASKLAB_WEB_DIR}/font-8x16.bin
    VERBATIM
    DEPENDS ${ATLAS_TOOL} ${TASKLAB_FONT}
    COMMENT "Font atlas: code page 866 from ${TASKLAB_FONT}")

set(PAGE_FILES index.html tasklab.css tasklab-words.js tasklab-address.js tasklab-screen.js
    tasklab-page.js tasklab-adapter.js tasklab-layout.js tasklab-keyrow.js tasklab-keys.js
    tasklab-prompt.js lesson-words.js lesson-timeline.js lesson-log.js lesson-export.js
    lesson-run.js lesson-state.js lesson.js lesson-lab.js lesson-lab-figures.js
    lesson-lab-predict.js lesson-lab-compare.js lesson-lab-start.js lesson-lab-worker.js lesson.css
    lesson-lab.css font-licence.txt)
set(PAGE_OUTPUTS)
foreach(file ${PAGE_FILES})
    add_custom_command(OUTPUT ${TASKLAB_WEB_DIR}/${file}
        COMMAND ${CMAKE_COMMAND} -E copy ${BROWSER_DIR}/page/${file} ${TASKLAB_WEB_DIR}/${file}
        DEPENDS ${BROWSER_DIR}/page/${file})
    list(APPEND PAGE_OUTPUTS ${TASKLAB_WEB_DIR}/${file})
endforeach()
add_custom_target(page ALL DEPENDS ${PAGE_OUTPUTS} ${TASKLAB_WEB_DIR}/font-8x16.bin)
