# Sources of this part of the media library (target_sources(krell_media PRIVATE ...)).
