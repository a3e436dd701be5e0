"""Debian's headless Chromium and Firefox ESR for the browser tests, each with
a fresh profile that may trust Blinket's certificate authority. chromium and
firefox load one banner page (banner_page.py) and return what it reported:
(loaded, failed). start_chromium and start_firefox start a browser that stays
on a page session (page_session.py) until the test ends, optionally as
another user. Standard library only."""
import os
import signal
import subprocess
import tempfile

# Generous: a browser's first start with a new profile is slow on a busy machine.
DEADLINE = 300

# No QUIC (Blinket has none); nothing of its own on the network. No
# extensions: Debian's uBlock Origin package puts one where the launcher
# loads it, and it would block the test's ad hosts itself.
CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--disable-extensions"]


def trust(store, ca_file):
    """An NSS certificate store in folder store that trusts ca_file for web sites."""
    os.makedirs(store, exist_ok=True)
    subprocess.run(["certutil", "-N", "-d", f"sql:{store}", "--empty-password"], check=True)
    subprocess.run(["certutil", "-A", "-d", f"sql:{store}", "-n", "Blinket local placeholder CA",
                    "-t", "C,,", "-i", ca_file], check=True)


def report(page, process_output):
    """The page's report; a failure names what the browser said when none came."""
    result = page.wait_report(0)
    if result is None:
        raise AssertionError(f"the page reported nothing; the browser said:\n{process_output[-3000:]}")
    return result


def chromium(page, resolve=None, ca_file=None, extra=()):
    """page in headless Chromium; resolve: its --host-resolver-rules (without
    them, names come from /etc/hosts); with ca_file its user certificate store
    (~/.pki/nssdb) trusts that authority."""
    with tempfile.TemporaryDirectory(prefix="blinket-chromium-") as home:
        if ca_file:
            trust(os.path.join(home, ".pki", "nssdb"), ca_file)
        out = subprocess.run(
            ["chromium", *CHROMIUM_FLAGS, f"--user-data-dir={home}/profile",
             *([f"--host-resolver-rules={resolve}"] if resolve else []), *extra,
             "--virtual-time-budget=20000", "--dump-dom", page.url],
            capture_output=True, text=True, timeout=DEADLINE, env=dict(os.environ, HOME=home))
    return report(page, out.stdout + out.stderr)


# Quiet first start; no DNS over HTTPS (names come from /etc/hosts); no
# upgrade of the page's own http address; only the profile's own extensions
# (Debian's uBlock Origin package installs one for every profile, which would
# block the test's ad hosts itself).
FIREFOX_PREFS = {
    "browser.shell.checkDefaultBrowser": False,
    "browser.aboutwelcome.enabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "network.trr.mode": 5,
    "dom.security.https_first": False,
    "extensions.enabledScopes": 1,
}


def write_prefs(profile, prefs=None):
    """FIREFOX_PREFS, with prefs added or replaced, as the profile's user.js."""
    with open(os.path.join(profile, "user.js"), "w") as f:
        for name, value in {**FIREFOX_PREFS, **(prefs or {})}.items():
            text = str(value).lower() if isinstance(value, bool) else repr(value)
            f.write(f'user_pref("{name}", {text});\n')


def firefox(page, ca_file=None, prefs=None):
    """page in headless Firefox ESR (names from /etc/hosts), which ends after
    the page's load event; with ca_file its profile trusts that authority;
    prefs adds to or replaces FIREFOX_PREFS."""
    with tempfile.TemporaryDirectory(prefix="blinket-firefox-") as profile:
        if ca_file:
            trust(profile, ca_file)
        write_prefs(profile, prefs)
        out = subprocess.run(
            ["firefox-esr", "--headless", "--no-remote", "--profile", profile,
             "--screenshot", os.path.join(profile, "page.png"), page.url],
            capture_output=True, text=True, timeout=DEADLINE, env=dict(os.environ, HOME=profile))
    return report(page, out.stdout + out.stderr)


class Running:
    """A browser process (and its children, a process group of their own)
    that runs until it is closed; its output goes to a file in its folder."""

    def __init__(self, command, folder, env, user):
        self._log = os.path.join(folder, "browser.log")
        with open(self._log, "wb") as log:
            self.proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                         env=env, cwd=folder, start_new_session=True,
                                         **({"user": user[0], "group": user[1], "extra_groups": []} if user else {}))

    def output(self):
        """What the browser has said so far (its last lines)."""
        with open(self._log, "rb") as f:
            return f.read()[-3000:].decode("utf-8", "replace")

    def close(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass  # it ended between the poll and the kill
        self.proc.wait()


def _own(folder, user):
    """Gives folder and everything in it to user, when there is one."""
    if not user:
        return
    for root, folders, files in os.walk(folder):
        for name in [root, *(os.path.join(root, f) for f in folders + files)]:
            os.chown(name, *user)


def _environment(home, env):
    result = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    result["HOME"] = home
    result.update(env or {})
    return result


def start_chromium(cleanup, url, ca_file=None, extra=(), env=None, user=None, prefix=()):
    """Headless Chromium on url until cleanup runs its close (cleanup:
    addCleanup or addClassCleanup), with a home of its own (whose certificate
    store trusts ca_file); env adds variables; user: (uid, gid) it runs as;
    prefix: a command that runs it. Names come from the system's resolver,
    the proxy from the system's settings (or extra's flags)."""
    home = tempfile.mkdtemp(prefix="blinket-chromium-")
    cleanup(subprocess.run, ["rm", "-rf", home])
    if ca_file:
        trust(os.path.join(home, ".pki", "nssdb"), ca_file)
    _own(home, user)
    browser = Running([*prefix, "chromium", *CHROMIUM_FLAGS, f"--user-data-dir={home}/profile", *extra, url], home,
                      _environment(home, env), user)
    cleanup(browser.close)
    return browser


def start_firefox(cleanup, url, ca_file=None, prefs=None, env=None, user=None, prefix=()):
    """Headless Firefox ESR on url until cleanup runs its close, with a new
    profile (FIREFOX_PREFS and prefs; trusting ca_file); env, user and prefix
    as for start_chromium."""
    profile = tempfile.mkdtemp(prefix="blinket-firefox-")
    cleanup(subprocess.run, ["rm", "-rf", profile])
    if ca_file:
        trust(profile, ca_file)
    write_prefs(profile, prefs)
    _own(profile, user)
    browser = Running([*prefix, "firefox-esr", "--headless", "--no-remote", "--profile", profile, url], profile,
                      _environment(profile, env), user)
    cleanup(browser.close)
    return browser
