"""The damage report of an open file: what the component's scan passed over or did not take."""
from collections import namedtuple

DamageEntry = namedtuple("DamageEntry", "kind offset serial time description")
DamageEntry.__doc__ = """One place of damage, in file order: kind ("junk", "checksum", "granule_not_taken", "cut_short",
"serial_reused"), the file offset, the stream's serial (None for junk, which belongs to no stream), the time in
seconds where the stream stood (None when not known) and a short English description."""

DamageTotal = namedtuple("DamageTotal", "count amount")
DamageTotal.__doc__ = """How often damage of one kind occurred over the whole file and what it spans: bytes, or pages for
granules not taken."""


class Damage(list):
    """The entries of the damage report (a list of DamageEntry; the component lists the first 64), with
    `summary`, the line `ogmfile check` prints ("" for a sound file), and `totals`, a DamageTotal per kind
    over the whole file. Made from the "damage" object of `ogmfile info --json`."""

    def __init__(self, block):
        super().__init__(DamageEntry(**entry) for entry in block["entries"])
        self.summary = block["summary"]
        self.totals = {kind: DamageTotal(total["count"], total.get("bytes", total.get("pages")))
                       for kind, total in block["totals"].items()}

    @property
    def sound(self):
        """True when the scan found no damage of any kind."""
        return not any(total.count for total in self.totals.values())
