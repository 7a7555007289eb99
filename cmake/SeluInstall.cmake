# Install rules of the app: `cmake --install` into any prefix gives a working
# app. Every path comes from GNUInstallDirs; the program finds its private
# libraries and the scanner's QML module relative to itself, so nothing points
# back into the build tree.
#
#   bin/seluvpn                                     the program
#   <libdir>/seluvpn/libApp.so, libSeluRuntime.so,  its private libraries
#     libSeluScanner.so, libSeluSecrets.so
#   <libdir>/seluvpn/qml/Selu/Scanner/              the QR scanner's QML module
#   libexec/seluvpn/seluvpn-tunnel-runner           the privileged runner (host/CMakeLists.txt)
#   share/applications, share/metainfo, share/icons, share/man
#                                                   desktop integration (packaging/CMakeLists.txt)
#   /usr/share/polkit-1/actions/                    the runner's polkit action (host/CMakeLists.txt)
include(GNUInstallDirs)

if(NOT (UNIX AND NOT APPLE) OR NOT TARGET seluvpn)
  return()
endif()

set(SELUVPN_PRIVATE_LIBDIR "${CMAKE_INSTALL_LIBDIR}/seluvpn")
set(SELUVPN_QML_INSTALL_DIR "${SELUVPN_PRIVATE_LIBDIR}/qml")
file(RELATIVE_PATH _selu_bin_to_libs "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}/seluvpn")
file(RELATIVE_PATH _selu_bin_to_qml "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}/seluvpn/qml")

# The program adds this folder, relative to its own, to the QML import path
# (in the build tree the module sits beside the program). Set on the one file
# that reads it, so a new prefix recompiles only that file.
set_source_files_properties(${PROJECT_SOURCE_DIR}/app/main/qml_setup.cpp TARGET_DIRECTORY App
                            PROPERTIES COMPILE_DEFINITIONS "SELU_QML_DIR_FROM_PROGRAM=\"${_selu_bin_to_qml}\"")

set_target_properties(seluvpn PROPERTIES INSTALL_RPATH "$ORIGIN/${_selu_bin_to_libs}")
set_target_properties(App SeluRuntime SeluScanner SeluSecrets PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(SeluScannerPlugin PROPERTIES INSTALL_RPATH "$ORIGIN/../../..")

install(TARGETS seluvpn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT app)
# The App library loads libSeluSecrets.so from its own folder by that name.
install(TARGETS App SeluRuntime SeluScanner SeluSecrets
        LIBRARY DESTINATION ${SELUVPN_PRIVATE_LIBDIR} COMPONENT app
        NAMELINK_SKIP)
install(TARGETS SeluScannerPlugin LIBRARY DESTINATION ${SELUVPN_QML_INSTALL_DIR}/Selu/Scanner COMPONENT app)
# The module's description; its QML files are compiled into the library.
install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Selu/Scanner/qmldir
              ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Selu/Scanner/SeluScanner.qmltypes
        DESTINATION ${SELUVPN_QML_INSTALL_DIR}/Selu/Scanner COMPONENT app)

# Debian's package documentation: the copyright notice and a compressed changelog.
set(_selu_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/seluvpn)
set(_selu_changelog ${CMAKE_BINARY_DIR}/packaging/changelog)
configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/changelog.in ${_selu_changelog} @ONLY)
# Compressed as Debian wants it: best compression, no name or time stamp inside.
execute_process(COMMAND gzip -9nc ${_selu_changelog} OUTPUT_FILE ${_selu_changelog}.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/copyright ${_selu_changelog}.gz
        DESTINATION ${_selu_docdir} COMPONENT app)
