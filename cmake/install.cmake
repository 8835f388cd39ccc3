# Installation: the platform library and the two modules, the public headers under include/krell-ogmfile3,
# the ogmfile tool and a pkg-config file. The installed tree is relocatable: libraries find each other
# through $ORIGIN, the tool finds them in the library folder beside its own, and the pkg-config file locates
# the tree from where it lies itself.
file(RELATIVE_PATH krell_libdir_from_bindir /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
set_target_properties(krell_platform krell_media krell_ogmfile3 PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(ogmfile PROPERTIES INSTALL_RPATH "$ORIGIN/${krell_libdir_from_bindir}")

install(TARGETS krell_platform krell_media krell_ogmfile3 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS ogmfile RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Headers keep their folders: they include each other as "platform/...", "media_objects/...".
set(krell_include_root ${CMAKE_INSTALL_INCLUDEDIR}/krell-ogmfile3)
file(GLOB krell_platform_headers ${PROJECT_SOURCE_DIR}/platform/*.h)
file(GLOB krell_media_object_headers ${PROJECT_SOURCE_DIR}/media_objects/*.h)
install(FILES ${krell_platform_headers} DESTINATION ${krell_include_root}/platform)
install(FILES ${krell_media_object_headers} DESTINATION ${krell_include_root}/media_objects)
install(FILES ${PROJECT_SOURCE_DIR}/component/ogm_file_interface.h DESTINATION ${krell_include_root}/component)
install(FILES ${PROJECT_SOURCE_DIR}/component/registration/ogm_file_module.h
        DESTINATION ${krell_include_root}/component/registration)
install(FILES ${PROJECT_SOURCE_DIR}/media_library/media_library_module.h
        DESTINATION ${krell_include_root}/media_library)

# pkg-config: prefix is found from the file's own folder (lib/pkgconfig, or a multiarch lib folder).
set(krell_pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH krell_prefix_from_pcdir /${krell_pkgconfig_dir} /)
string(REGEX REPLACE "/$" "" krell_prefix_from_pcdir "${krell_prefix_from_pcdir}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/krell-ogmfile3.pc.in ${PROJECT_BINARY_DIR}/krell-ogmfile3.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/krell-ogmfile3.pc DESTINATION ${krell_pkgconfig_dir})
