# The libavcodec Video-for-Windows driver (target_sources(krell_platform PRIVATE ...)).
