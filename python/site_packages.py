"""Prints, relative to the install prefix given, the folder the ogmfile package is installed in: the
platform-specific package folder this interpreter searches under that prefix, else the prefix's
lib/pythonX.Y/site-packages."""
import os
import sys
import sysconfig

prefix = os.path.normpath(sys.argv[1])
on_path = {os.path.normpath(p) for p in sys.path if p}
names = sysconfig.get_scheme_names()
schemes = [sysconfig.get_default_scheme()] + [s for s in ("deb_system", "posix_prefix") if s in names]
for scheme in schemes:
    path = os.path.normpath(sysconfig.get_path("platlib", scheme))
    # The prefix is what comes before the library folder: /usr/local for /usr/local/lib/python3.11/...
    if path in on_path and path.partition(os.sep + "lib" + os.sep)[0] == prefix:
        print(os.path.relpath(path, prefix))
        break
else:
    fallback = sysconfig.get_path("platlib", "posix_prefix", vars={"base": prefix, "platbase": prefix})
    print(os.path.relpath(fallback, prefix))
