# selu_bundle_fonts(<target>)
# Copies the app's fonts from the system's font packages into the build tree
# and embeds them in <target> under ":/fonts", so the look never depends on
# what the user's machine has installed. The packages are installed by
# scripts/install-deps; a missing file stops the configure with the package name.
set(SELU_SYSTEM_FONT_DIR "/usr/share/fonts" CACHE PATH "Where the font packages installed their files")

set(_selu_fonts
  "fonts-inter|opentype/inter/Inter-Regular.otf"
  "fonts-inter|opentype/inter/Inter-Medium.otf"
  "fonts-inter|opentype/inter/Inter-SemiBold.otf"
  "fonts-inter|opentype/inter/Inter-Bold.otf"
  "fonts-inter|opentype/inter/Inter-ExtraBold.otf"
  "fonts-jetbrains-mono|truetype/jetbrains-mono/JetBrainsMono-Regular.ttf"
  "fonts-jetbrains-mono|truetype/jetbrains-mono/JetBrainsMono-Medium.ttf"
  "fonts-jetbrains-mono|truetype/jetbrains-mono/JetBrainsMono-Bold.ttf"
  "fonts-materialdesignicons-webfont|truetype/materialdesignicons-webfont/materialdesignicons-webfont.ttf"
  "fonts-noto-color-emoji|truetype/noto/NotoColorEmoji.ttf"
)

function(selu_bundle_fonts target)
  set(dest ${CMAKE_CURRENT_BINARY_DIR}/bundled-fonts)
  set(files)
  foreach(entry IN LISTS _selu_fonts)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 package)
    list(GET parts 1 rel)
    set(src ${SELU_SYSTEM_FONT_DIR}/${rel})
    if(NOT EXISTS ${src})
      message(FATAL_ERROR "Font ${src} is missing: install the Debian package ${package} (scripts/install-deps does).")
    endif()
    get_filename_component(name ${rel} NAME)
    # COPYONLY also makes the system file a configure dependency, so an
    # updated package is picked up by the next build.
    configure_file(${src} ${dest}/${name} COPYONLY)
    list(APPEND files ${dest}/${name})
  endforeach()
  # The emoji font alone is about 10 MB: compile the resource straight to an
  # object file rather than through a giant C++ array. Uncompressed, so the
  # font database reads each font where the library is mapped instead of
  # unpacking a private copy of it (see bundled_fonts.cpp).
  qt_add_resources(${target} app_fonts PREFIX /fonts BASE ${dest} BIG_RESOURCES OPTIONS --no-compress FILES ${files})
endfunction()
