# Installation: the platform library, the two modules and the ogmfile tool's library with versioned sonames,
# the public headers under include/krell-ogmfile3, the ogmfile tool and its manual page, the licence, a
# pkg-config file and a CMake package (find_package(KrellOGMFile3)). Installed files carry no run path: the
# libraries are found where the loader looks (a system folder, or /usr/local/lib after ldconfig), the tool's
# library by its soname, the modules that hosts create through the registry by the full path written at
# registration.
foreach(library krell_platform krell_media krell_ogmfile3 ogmfile_tool)
    set_target_properties(${library} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
endforeach()

install(TARGETS krell_platform krell_media krell_ogmfile3 ogmfile_tool LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS ogmfile RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/ogmfile.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/docs/host-reference.md ${PROJECT_SOURCE_DIR}/docs/python.md
        ${PROJECT_SOURCE_DIR}/docs/info.schema.json DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The host examples the reference points to, with the CMake project that builds them against the installed tree.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# Headers keep their folders: they include each other as "platform/...", "media_objects/...".
set(krell_include_root ${CMAKE_INSTALL_INCLUDEDIR}/krell-ogmfile3)
file(GLOB krell_platform_headers ${PROJECT_SOURCE_DIR}/platform/*.h)
file(GLOB krell_media_object_headers ${PROJECT_SOURCE_DIR}/media_objects/*.h)
install(FILES ${krell_platform_headers} DESTINATION ${krell_include_root}/platform)
install(FILES ${krell_media_object_headers} DESTINATION ${krell_include_root}/media_objects)
install(FILES ${PROJECT_SOURCE_DIR}/component/ogm_file_interface.h ${PROJECT_SOURCE_DIR}/component/ogm_file_extension.h
        DESTINATION ${krell_include_root}/component)
install(FILES ${PROJECT_SOURCE_DIR}/component/registration/ogm_file_module.h
        DESTINATION ${krell_include_root}/component/registration)
install(FILES ${PROJECT_SOURCE_DIR}/media_library/media_library_module.h
        DESTINATION ${krell_include_root}/media_library)

# pkg-config: prefix is found from the file's own folder (lib/pkgconfig, or a multiarch lib folder), so the
# tree may be installed with --prefix anywhere.
set(krell_pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH krell_prefix_from_pcdir /${krell_pkgconfig_dir} /)
string(REGEX REPLACE "/$" "" krell_prefix_from_pcdir "${krell_prefix_from_pcdir}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/krell-ogmfile3.pc.in ${PROJECT_BINARY_DIR}/krell-ogmfile3.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/krell-ogmfile3.pc DESTINATION ${krell_pkgconfig_dir})

# CMake package: imported targets KrellOGMFile3::platform, ::media and ::ogmfile3, located from the config
# file's own folder as the pkg-config file is.
include(CMakePackageConfigHelpers)
set(krell_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/KrellOGMFile3)
file(RELATIVE_PATH krell_prefix_from_cmakedir /${krell_cmake_dir} /)
string(REGEX REPLACE "/$" "" krell_prefix_from_cmakedir "${krell_prefix_from_cmakedir}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/KrellOGMFile3Config.cmake.in
               ${PROJECT_BINARY_DIR}/KrellOGMFile3Config.cmake.configured @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/KrellOGMFile3Config.cmake
     INPUT ${PROJECT_BINARY_DIR}/KrellOGMFile3Config.cmake.configured)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KrellOGMFile3ConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KrellOGMFile3Config.cmake
              ${PROJECT_BINARY_DIR}/KrellOGMFile3ConfigVersion.cmake DESTINATION ${krell_cmake_dir})

# `cmake --build build --target uninstall` removes every file the last `cmake --install build` wrote (its
# list is build/install_manifest.txt) and the project's own folders they leave empty.
add_custom_target(uninstall COMMAND ${CMAKE_COMMAND} -DMANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt
                                    -P ${CMAKE_CURRENT_LIST_DIR}/uninstall.cmake
                  VERBATIM)
