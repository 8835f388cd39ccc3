"""The exception every failure of the package raises."""


class Error(Exception):
    """A call that failed.

    hresult: the component's code (an int such as 0x80040301), or None for a failure of the package itself
    (a file the remux refuses, a picture it cannot read).
    message: the component's own text ("File access error.").
    reason: what the system said, when there is one ("No such file or directory"); "" otherwise.
    context: what was being done, usually the file's path.
    """

    def __init__(self, context, hresult, message, reason=""):
        self.context = context
        self.hresult = hresult
        self.message = message
        self.reason = reason
        text = f"{reason} ({message})" if reason else message
        super().__init__(f"{context}: {text}" if context else text)

    def __reduce__(self):
        return (Error, (self.context, self.hresult, self.message, self.reason))
