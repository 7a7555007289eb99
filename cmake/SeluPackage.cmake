# The Debian package, made by CPack's DEB generator from the install rules
# (scripts/package runs it on a Release build configured with prefix /usr).
#
# Depends: dpkg-shlibdeps finds the shared libraries the programs link (Qt,
# QCoro, QtKeychain, ZXing, ...); the list below adds what no linker sees:
# the QML modules the screens import, the platform and camera plug-ins, and
# the tools the tunnel host and the runner start. The fonts are compiled into
# the App library, so no font package is needed.
#
# No maintainer scripts: the desktop database, the icon cache and polkit pick
# up the new files through their own dpkg triggers.
if(NOT (UNIX AND NOT APPLE))
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME seluvpn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Selu VPN")
set(CPACK_PACKAGE_CONTACT "Selu VPN <${SELUVPN_SUPPORT_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "WireGuard VPN client of the Selu VPN service")
set(CPACK_PACKAGE_DESCRIPTION "Selu VPN connects this computer to one of the service's WireGuard
servers with one button and routes all IPv4 and IPv6 traffic through the
tunnel. It offers a free tier without sign-up and a premium tier through an
e-mail account or an access token, a kill switch, a tray icon, seluvpn://
links, start at login and a command line for the running app.")
# The runner and the polkit action name paths fixed when configuring: the
# package installs where the build was configured to.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://seluvpn.com")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs' own libraries, for dpkg-shlibdeps to resolve (not Depends).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    "${CMAKE_BINARY_DIR}/lib")
string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS
  # QML modules of the screens and the scanner (FileDialog's Qt Quick
  # implementation lists folders through the folder list model)
  qml6-module-qtqml qml6-module-qtqml-workerscript qml6-module-qtquick qml6-module-qtquick-window
  qml6-module-qtquick-controls qml6-module-qtquick-templates qml6-module-qtquick-layouts
  qml6-module-qtquick-shapes qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel
  qml6-module-qtmultimedia
  # the window system plug-ins (X11; Wayland is recommended) and the SVG icons
  qt6-qpa-plugins libqt6svg6
  # the QR scanner's camera: Qt Multimedia's QML types and GStreamer's camera source
  libqt6multimediaquick6 gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # the tunnel: pkexec starts the runner; the host and the runner drive these
  pkexec polkitd wireguard-tools wireguard-go nftables iproute2 procps
)
string(JOIN ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS
  # the secret store of the sign-in (any Secret Service will do)
  "gnome-keyring | keepassxc | kwalletmanager"
  qt6-wayland
)
# Per-link DNS while connected; without it the host rewrites resolv.conf.
# Only suggested: installing it changes how the whole machine resolves names.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS systemd-resolved)
include(CPack)
