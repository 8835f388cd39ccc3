"""Frame-exact access to Ogg and OGM files (Theora, OGM video, Vorbis, OGM audio and text) through the
KrellOGMFile3 component.

    import ogmfile
    with ogmfile.open("film.ogm") as f:
        picture = f.video[100]            # H x W x 3 uint8 RGB, picture.time in seconds
        sound = f.audio[0].read(0, 48000) # int16, (frames, channels)
"""
from ._damage import Damage, DamageEntry, DamageTotal
from ._errors import Error
from ._file import AudioTrack, Cue, File, Frame, I420Frame, Video, open
from ._tools import extract, remux

__all__ = ["AudioTrack", "Cue", "Damage", "DamageEntry", "DamageTotal", "Error", "File", "Frame", "I420Frame", "Video",
           "extract", "open", "remux"]
