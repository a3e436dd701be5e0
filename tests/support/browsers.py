"""Debian's headless Chromium and Firefox ESR loading a banner page
(banner_page.py) for the browser tests, each with a fresh profile that may
trust Blinket's certificate authority. Both return what the page reported:
(loaded, failed). Standard library only."""
import os
import subprocess
import tempfile

# Generous: a browser's first start with a new profile is slow on a busy machine.
DEADLINE = 300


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
            ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
             "--no-first-run", "--disable-background-networking", "--disable-component-update",
             "--disable-sync", f"--user-data-dir={home}/profile",
             *([f"--host-resolver-rules={resolve}"] if resolve else []), *extra,
             "--virtual-time-budget=20000", "--dump-dom", page.url],
            capture_output=True, text=True, timeout=DEADLINE, env=dict(os.environ, HOME=home))
    return report(page, out.stdout + out.stderr)


# Quiet first start; no DNS over HTTPS (names come from /etc/hosts); no
# upgrade of the page's own http address.
FIREFOX_PREFS = {
    "browser.shell.checkDefaultBrowser": False,
    "browser.aboutwelcome.enabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "network.trr.mode": 5,
    "dom.security.https_first": False,
}


def firefox(page, ca_file=None, prefs=None):
    """page in headless Firefox ESR (names from /etc/hosts), which ends after
    the page's load event; with ca_file its profile trusts that authority;
    prefs adds to or replaces FIREFOX_PREFS."""
    with tempfile.TemporaryDirectory(prefix="blinket-firefox-") as profile:
        if ca_file:
            trust(profile, ca_file)
        with open(os.path.join(profile, "user.js"), "w") as f:
            for name, value in {**FIREFOX_PREFS, **(prefs or {})}.items():
                text = str(value).lower() if isinstance(value, bool) else repr(value)
                f.write(f'user_pref("{name}", {text});\n')
        out = subprocess.run(
            ["firefox-esr", "--headless", "--no-remote", "--profile", profile,
             "--screenshot", os.path.join(profile, "page.png"), page.url],
            capture_output=True, text=True, timeout=DEADLINE, env=dict(os.environ, HOME=profile))
    return report(page, out.stdout + out.stderr)
