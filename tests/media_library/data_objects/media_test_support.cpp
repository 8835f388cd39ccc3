/*
 * Adds the media library environment to GoogleTest at static initialisation, before tests run.
 */
#include "tests/media_library/data_objects/media_test_support.h"

#include "tests/support/media_library_environment.h"

namespace {

const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new MediaLibraryEnvironment("krell_media_test"));

}  // namespace
