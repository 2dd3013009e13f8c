# Installation and packages. The resources go where AppContext looks for them: beside the
# program's folder in share/quillmere, or in the bundle's Contents/Resources on macOS.

if(APPLE)
    set(QM_DATA_DEST quillmere.app/Contents/Resources)
else()
    set(QM_DATA_DEST ${CMAKE_INSTALL_DATADIR}/quillmere)
endif()

install(TARGETS quillmere quillmere-pull
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    BUNDLE DESTINATION .)
install(FILES ${QM_RESOURCE_BUILD_DIR}/style.css ${QM_RESOURCE_BUILD_DIR}/manual.pdf
    DESTINATION ${QM_DATA_DEST})
install(DIRECTORY ${QM_RESOURCE_BUILD_DIR}/themes DESTINATION ${QM_DATA_DEST})
if(UNIX AND NOT APPLE)
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/quillmere.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()

# Windows and macOS have no system Qt: the deployment tool of the Qt used for the build copies
# its libraries and plugins next to the installed program.
if(WIN32 OR APPLE)
    get_target_property(qm_qmake Qt5::qmake IMPORTED_LOCATION)
    get_filename_component(qm_qt_bin "${qm_qmake}" DIRECTORY)
    if(WIN32)
        find_program(QM_DEPLOYQT windeployqt HINTS "${qm_qt_bin}")
        set(qm_deployed "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quillmere.exe")
    else()
        find_program(QM_DEPLOYQT macdeployqt HINTS "${qm_qt_bin}")
        set(qm_deployed "\${CMAKE_INSTALL_PREFIX}/quillmere.app")
    endif()
    if(QM_DEPLOYQT)
        install(CODE "
            execute_process(COMMAND \"${QM_DEPLOYQT}\" \"\$ENV{DESTDIR}${qm_deployed}\"
                            RESULT_VARIABLE qm_deploy_result)
            if(NOT qm_deploy_result EQUAL 0)
                message(FATAL_ERROR \"${QM_DEPLOYQT} failed: \${qm_deploy_result}\")
            endif()")
    else()
        message(WARNING "No Qt deployment tool found: installs and packages will lack the Qt "
                        "libraries")
    endif()
endif()

set(QM_PACKAGE_MAINTAINER "Pemrow <quillmere@pemrow.invalid>" CACHE STRING
    "Maintainer named in the packages")

set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VENDOR Pemrow)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Finds, lists and copies the media of an edit's clip list")
set(CPACK_PACKAGE_DESCRIPTION
    "Quillmere reads the clip list of an edit (a summary text file), finds the media files of \
those clips in a folder tree, shows which clips were found and which are missing, writes the \
names of the missing clips to a text file and copies the found media to an output folder with \
the system's copy tool, reporting size, speed and the estimated time of completion.")
set(CPACK_PACKAGE_CONTACT "${QM_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Quillmere)
set(CPACK_PACKAGE_EXECUTABLES quillmere Quillmere)
set(CPACK_STRIP_FILES ON)

if(WIN32)
    set(CPACK_GENERATOR NSIS ZIP)
    set(CPACK_NSIS_DISPLAY_NAME Quillmere)
    set(CPACK_NSIS_PACKAGE_NAME Quillmere)
    set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
elseif(APPLE)
    set(CPACK_GENERATOR DragNDrop)
    set(CPACK_DMG_VOLUME_NAME Quillmere)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QM_PACKAGE_MAINTAINER}")
    set(CPACK_DEBIAN_PACKAGE_SECTION video)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    # rsync copies the media; xdg-open (xdg-utils) opens the manual and the missing list.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "libqt5core5a (>= 5.15), libqt5gui5 (>= 5.15), libqt5widgets5 (>= 5.15), rsync, xdg-utils")
    # Adds the C and C++ runtime the program was linked against.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
