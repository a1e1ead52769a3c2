"""The exceptions of the zervane module, raised by its classes and functions."""


class Error(Exception):
    """A failure of the toolkit or of the library under it.

    text: what went wrong, in the library's words (also str(error)).
    code: the library's error code, or 0 for a refusal of the toolkit's own.
    kind: "radio", "usage", "file" or "mismatch".
    remedies: lines that say what can be done about it.
    confirmed_bytes: for a write that failed part way, the bytes the radio confirmed
        (else None).
    start: for such a write, the address that Radio.write(..., start=) finishes it from
        (else None).
    """

    def __init__(self, text, code=0, kind="usage", remedies=(), confirmed_bytes=None,
                 start=None):
        super().__init__(text)
        self.text = text
        self.code = code
        self.kind = kind
        self.remedies = list(remedies)
        self.confirmed_bytes = confirmed_bytes
        self.start = start


class PortError(Error):
    """The port could not be opened, or the radio or the line to it failed."""


class FileError(Error):
    """A file could not be read, written or understood, or an image cannot be written as it
    stands (bytes past the radio's last address, records that disagree)."""


class LayoutError(Error):
    """An RDK layout refused: an image or a radio codeplug that is not an RDK codeplug, or
    an edit that the layout keeps from changing."""


class VerifyError(Error):
    """The radio's memory differs from what was written.

    differences: the first differing bytes (Difference objects, a the byte written and b
        the radio's).
    differing: how many bytes differ in all.
    """

    def __init__(self, text, differences=(), differing=0, **kwargs):
        super().__init__(text, kind="mismatch", **kwargs)
        self.differences = list(differences)
        self.differing = differing


class Interrupted(Error):
    """A transfer stopped between pieces by Ctrl-C or by a progress callback that raised
    (that exception is __cause__).

    confirmed_bytes: the bytes the radio confirmed (written) or sent (read) before it
        stopped.
    total_bytes: the bytes the transfer was to move.
    last_confirmed: the address of the last byte confirmed, or None.
    start: for a write, the address that Radio.write(..., start=) finishes it from, or None
        when nothing of the image is left to write.
    results: for write_many, one RadioResult per radio, each saying how far it got (else
        None).
    """

    def __init__(self, text, total_bytes=0, last_confirmed=None, results=None, **kwargs):
        super().__init__(text, kind="radio", **kwargs)
        self.total_bytes = total_bytes
        self.last_confirmed = last_confirmed
        self.results = results
