# SPDX-License-Identifier: MIT
"""The page's folder served on 127.0.0.1, as any static server would, with no special headers.
For the tests the same files are also served under a fresh folder of their own for each load
(t/N/), whose index.html first runs the test's own scripts: a record of the page's console and
uncaught errors, and whatever the test takes away (window.AudioContext, say). It works in every
engine alike, and no load finds another's files in the browser's cache."""

import functools
import http.server
import itertools
import threading

TEST_PREFIX = "/t/"
# Runs first in each test page: window.mazepartTest.console and .uncaught.
RECORDER = """(() => {
  const test = window.mazepartTest = { console: [], uncaught: [] };
  for (const level of ['log', 'info', 'warn', 'error']) {
    const original = console[level];
    console[level] = function (...args) {
      test.console.push(level + ': ' + args.map(String).join(' '));
      return original.apply(this, args);
    };
  }
  addEventListener('error', (event) => test.uncaught.push(
    `${event.message} (${event.filename}:${event.lineno})`));
  addEventListener('unhandledrejection', (event) => test.uncaught.push(
    'unhandled rejection: ' + String(event.reason && event.reason.stack || event.reason)));
})();"""


# A test page that keeps no service worker: each load is from a fresh folder, whose service worker
# would only fetch the whole page again meanwhile.
NO_SERVICE_WORKER = """if (navigator.serviceWorker) {
  navigator.serviceWorker.register = () => Promise.reject(new Error('no service worker here'));
}"""


class StaticServer:
    """A plain static server for one folder, on an ephemeral port; `service_workers` False: the
    test folders' pages register none."""

    def __init__(self, folder, service_workers=True):
        self.scripts = {}  # the test folder's number: its scripts
        self.service_workers = service_workers
        self.numbers = itertools.count(1)
        handler = functools.partial(Handler, self, directory=folder)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]

    def page_url(self, query="", before_scripts=()):
        """The page with `query`, from a fresh folder whose index.html runs the recorder and
        `before_scripts` before its own scripts."""
        number = next(self.numbers)
        self.scripts[number] = ([RECORDER] + ([] if self.service_workers else [NO_SERVICE_WORKER])
                                + list(before_scripts))
        return "%s%s%d/index.html%s" % (self.url, TEST_PREFIX[1:], number, query)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, owner, *args, **kwargs):
        self.owner = owner
        super().__init__(*args, **kwargs)

    def log_message(self, *args):
        pass

    def _test_folder(self):
        """(number, the path inside the page's folder) of a test folder's request, else None."""
        path = self.path.split("?", 1)[0]
        if not path.startswith(TEST_PREFIX):
            return None
        number, _, rest = path[len(TEST_PREFIX):].partition("/")
        if not number.isdigit() or int(number) not in self.owner.scripts:
            return None
        return int(number), "/" + rest

    def translate_path(self, path):
        found = self._test_folder()
        return super().translate_path(found[1] if found else path)

    def do_GET(self):
        found = self._test_folder()
        if not found or found[1] not in ("/", "/index.html"):
            return super().do_GET()
        with open(self.translate_path(self.path), "rb") as page:
            html = page.read().decode()
        scripts = "".join(
            "<script>%s</script>\n" % script.replace("</", "<\\/")
            for script in self.owner.scripts[found[0]]
        )
        body = html.replace("</head>", scripts + "</head>", 1).encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
