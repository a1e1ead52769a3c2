"""Zervane: write a two-way radio's codeplug into the radio over SBEP, read it back, verify
it, and look into RDK codeplug images, with the same exact transfers and refusals as the
zervane program.

    import zervane
    image = zervane.Image.load("codeplug.srec")
    with zervane.Radio("/dev/ttyUSB0") as radio:
        radio.write(image, verify=True, backup="before.srec")

Classes: Image, RdkImage, SimulatedRadio, Radio, WriteResult, RadioResult, Difference.
Functions: diff, write_many (one image into many radios at once).
Exceptions: Error and its subclasses PortError, FileError, LayoutError, VerifyError and
Interrupted.
"""
from ._errors import Error, FileError, Interrupted, LayoutError, PortError, VerifyError
from ._zervane import (Block, BlockList, Checksum, Difference, Image, Radio, RadioResult,
                       RdkImage, SimulatedRadio, WriteResult, diff, write_many, __version__)

__all__ = ["Block", "BlockList", "Checksum", "Difference", "Error", "FileError", "Image",
           "Interrupted", "LayoutError", "PortError", "Radio", "RadioResult", "RdkImage",
           "SimulatedRadio", "VerifyError", "WriteResult", "diff", "write_many", "__version__"]

for _name in __all__:
    _item = globals()[_name]
    if hasattr(_item, "__module__") and not isinstance(_item, str):
        try:
            _item.__module__ = "zervane"
        except (AttributeError, TypeError):
            pass
del _name, _item
