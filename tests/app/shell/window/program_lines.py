"""Every line a program prints, read as it comes on a thread of its own (a full pipe would stop
the program), for a driver to wait on."""
import threading
import time


class ProgramLines:
    def __init__(self, process):
        self._lines, self._arrived = [], threading.Condition()
        threading.Thread(target=self._read, args=(process,), daemon=True).start()

    def _read(self, process):
        for raw in process.stdout:
            with self._arrived:
                self._lines.append(raw.decode(errors="replace"))
                self._arrived.notify_all()
        with self._arrived:
            self._lines.append(None)
            self._arrived.notify_all()

    def line_with(self, word, limit=120):
        """The first line holding `word`, however long ago it came; None at the end of the output
        or past `limit` seconds."""
        with self._arrived:
            end = time.monotonic() + limit
            while time.monotonic() < end:
                for line in self._lines:
                    if line is None:
                        return None
                    if word in line:
                        return line
                self._arrived.wait(0.5)
        return None

    def seen(self, word):
        """Whether a line come so far holds `word`."""
        with self._arrived:
            return any(line and word in line for line in self._lines)

    def since(self, word):
        """The lines come so far from the first holding `word` on (none when none holds it)."""
        with self._arrived:
            lines = [line for line in self._lines if line is not None]
        for i, line in enumerate(lines):
            if word in line:
                return lines[i:]
        return []
