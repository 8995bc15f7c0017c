# The Windows build's own parts (scripts/windows): the icon and the version
# in the executables, the console companions, and what `cmake --install`
# puts into the portable folder that the zip and the installer are made of.
#
# norvik-pc.exe and norvik-pc-demo.exe are window programs (no console opens
# when they are started from the Start menu or Explorer). Their console
# companions, norvik-pc.com and norvik-pc-demo.com, are the same programs
# built for the console: cmd.exe and PowerShell run the .com before the .exe
# when the name is typed without an extension, wait for it, pass Ctrl+C to
# it and give its exit status, as a command line program needs.

set(NORVIK_ICO ${CMAKE_BINARY_DIR}/norvik-pc.ico)
set(NORVIK_ICON_PNGS)
foreach(size 16 24 32 48 64 128 256)
  list(APPEND NORVIK_ICON_PNGS ${CMAKE_SOURCE_DIR}/packaging/icons/${size}x${size}/norvik-pc.png)
endforeach()
add_custom_command(OUTPUT ${NORVIK_ICO}
  COMMAND python3 ${CMAKE_SOURCE_DIR}/packaging/windows/make-ico.py ${NORVIK_ICO} ${NORVIK_ICON_PNGS}
  DEPENDS ${NORVIK_ICON_PNGS} ${CMAKE_SOURCE_DIR}/packaging/windows/make-ico.py
  COMMENT "norvik-pc.ico" VERBATIM)
add_custom_target(norvik_icon DEPENDS ${NORVIK_ICO})

# "1.01": the version resource takes 1, 1.
string(REGEX REPLACE "^0+([0-9])" "\\1" NORVIK_VERSION_MINOR "${PROJECT_VERSION_MINOR}")
set(NORVIK_WINDOWS_PROGRAMS)
foreach(program norvik-pc norvik-pc-demo)
  set(main src/programs/main.cpp)
  set(NORVIK_FILE_DESCRIPTION "NORVIK-PC: the NORVIK pulse counter's companion")
  if(program STREQUAL "norvik-pc-demo")
    set(main src/programs/mainDemo.cpp)
    set(NORVIK_FILE_DESCRIPTION "NORVIK-PC on a simulated counter")
  endif()
  set(NORVIK_INTERNAL_NAME ${program})
  set(NORVIK_ORIGINAL_NAME ${program}.exe)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/norvik-pc.rc.in ${CMAKE_BINARY_DIR}/${program}.rc @ONLY)
  set(NORVIK_ORIGINAL_NAME ${program}.com)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/norvik-pc.rc.in ${CMAKE_BINARY_DIR}/${program}-console.rc @ONLY)
  set_source_files_properties(${CMAKE_BINARY_DIR}/${program}.rc ${CMAKE_BINARY_DIR}/${program}-console.rc
    PROPERTIES OBJECT_DEPENDS ${NORVIK_ICO})

  target_sources(${program} PRIVATE ${CMAKE_BINARY_DIR}/${program}.rc)
  set_target_properties(${program} PROPERTIES WIN32_EXECUTABLE ON)
  add_dependencies(${program} norvik_icon)

  add_executable(${program}-console ${main} ${CMAKE_BINARY_DIR}/${program}-console.rc)
  target_link_libraries(${program}-console PRIVATE norvik)
  set_target_properties(${program}-console PROPERTIES OUTPUT_NAME ${program} SUFFIX .com)
  add_dependencies(${program}-console norvik_icon)
  list(APPEND NORVIK_WINDOWS_PROGRAMS ${program} ${program}-console)
endforeach()
# A window program's main() is WinMain's: Qt's entry point library gives it.
target_link_libraries(norvik-pc PRIVATE Qt6::EntryPointPrivate)
target_link_libraries(norvik-pc-demo PRIVATE Qt6::EntryPointPrivate)

# The portable folder: everything beside the executables, as Qt's plugins
# and the relay pictures (img\) are looked up there.
install(TARGETS ${NORVIK_WINDOWS_PROGRAMS} RUNTIME DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets> DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)
install(FILES $<TARGET_FILE:Qt6::QJpegPlugin> DESTINATION imageformats)
# MinGW's runtime: the C++ library, the unwinder and the threads.
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${dll_path}" OR NOT EXISTS "${dll_path}")
    find_file(dll_path_${dll} ${dll} PATHS /usr/x86_64-w64-mingw32/lib /usr/lib/gcc/x86_64-w64-mingw32/12-posix
      NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    set(dll_path ${dll_path_${dll}})
  endif()
  install(FILES ${dll_path} DESTINATION .)
  set(NORVIK_RUNTIME_DLL_DIRS ${NORVIK_RUNTIME_DLL_DIRS} ${dll_path})
endforeach()
install(DIRECTORY resources/img DESTINATION .)
# Qt's own texts (the file dialogs' buttons) in Polish, from Debian's Qt
# translations, which are the same files on every system.
if(EXISTS /usr/share/qt6/translations/qtbase_pl.qm)
  install(FILES /usr/share/qt6/translations/qtbase_pl.qm DESTINATION translations)
  # Beside the programs and the suites of the build folder as well, where
  # they look for them.
  file(COPY /usr/share/qt6/translations/qtbase_pl.qm DESTINATION ${CMAKE_BINARY_DIR}/translations)
  file(COPY /usr/share/qt6/translations/qtbase_pl.qm DESTINATION ${CMAKE_BINARY_DIR}/tests/translations)
endif()
# The manual: the README, readable in Notepad.
set(NORVIK_README_TXT ${CMAKE_BINARY_DIR}/README.txt)
file(READ ${CMAKE_SOURCE_DIR}/README.md readme)
string(REPLACE "\n" "\r\n" readme "${readme}")
file(WRITE ${NORVIK_README_TXT} "${readme}")
install(FILES ${NORVIK_README_TXT} DESTINATION .)
file(READ ${CMAKE_SOURCE_DIR}/packaging/deb/copyright copyright)
string(REPLACE "\n" "\r\n" copyright "${copyright}")
file(WRITE ${CMAKE_BINARY_DIR}/COPYRIGHT.txt "${copyright}")
install(FILES ${CMAKE_BINARY_DIR}/COPYRIGHT.txt DESTINATION .)

# Under Wine (scripts/windows test): the suites and programs of this build
# run through wine-run, which finds Qt's and MinGW's DLLs.
set(NORVIK_WINE_QT_BIN "" CACHE PATH "Qt for Windows' bin folder (scripts/windows)")
set(NORVIK_WINE_DLL_DIRS "" CACHE STRING "MinGW's DLL folders (scripts/windows)")
set(NORVIK_WINE_PATH)
foreach(dir ${NORVIK_WINE_QT_BIN} ${NORVIK_WINE_DLL_DIRS})
  list(APPEND NORVIK_WINE_PATH "Z:${dir}")
endforeach()
string(REPLACE "/" "\\\\" NORVIK_WINE_PATH "${NORVIK_WINE_PATH}")
get_filename_component(NORVIK_WINE_PLUGINS "${NORVIK_WINE_QT_BIN}/../plugins" ABSOLUTE)
set(NORVIK_WINE_PLUGINS "Z:${NORVIK_WINE_PLUGINS}")
string(REPLACE "/" "\\\\" NORVIK_WINE_PLUGINS "${NORVIK_WINE_PLUGINS}")
configure_file(${CMAKE_SOURCE_DIR}/scripts/windows.d/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
