"""A headless Chromium, driven by Selenium, that opens weapons.html from
the disk with the network switched off, and what the page's tests and its
benchmark ask of it: choosing a file, waiting for the page to be done,
reading its table and its downloads."""

import json
import os
import pathlib
import shutil
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

# Bounds on waiting for the page, in seconds: for a state that comes at
# once, and for a table read and checked, which a slow machine needs long for.
SHORT_WAIT = 30
WORK_WAIT = 600
# How often a wait looks again, in seconds.
POLL = 0.05


def find_program(setting, names):
    """The program a setting names, or the first of `names` on PATH."""
    if os.environ.get(setting):
        return os.environ[setting]
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    raise RuntimeError(f"none of {', '.join(names)} on PATH; name it with {setting}")


class BrowserPage:
    def __init__(self, page):
        self.page = pathlib.Path(page).resolve()
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="weapons-page-"))
        os.chmod(self.folder, 0o700)
        self.downloads = self.folder / "downloads"
        self.downloads.mkdir()
        home = self.folder / "home"
        home.mkdir()
        options = webdriver.ChromeOptions()
        options.binary_location = find_program("WEAPONS_CHROMIUM", ["chromium", "chromium-browser", "google-chrome"])
        for argument in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update", "--disable-sync",
                         "--disable-dev-shm-usage", "--user-data-dir=" + str(self.folder / "profile"),
                         # Any request that got past the offline switch goes nowhere.
                         "--proxy-server=127.0.0.1:9", "--proxy-bypass-list=<-loopback>"]:
            options.add_argument(argument)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
        environment = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
                           XDG_CACHE_HOME=str(home / ".cache"))
        service = Service(find_program("WEAPONS_CHROMEDRIVER", ["chromedriver"]), env=environment)
        self.driver = webdriver.Chrome(service=service, options=options)
        self.driver.execute_cdp_cmd("Network.enable", {})
        self.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": True, "latency": 0, "downloadThroughput": 0, "uploadThroughput": 0})
        self.driver.execute_cdp_cmd("Browser.setDownloadBehavior", {
            "behavior": "allow", "downloadPath": str(self.downloads)})

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.folder, ignore_errors=True)

    def wait(self, condition, timeout=SHORT_WAIT, message=""):
        return WebDriverWait(self.driver, timeout, poll_frequency=POLL).until(condition, message)

    def open(self):
        self.driver.get(self.page.as_uri())
        self.wait(lambda driver: self.state() == "idle", message="the page did not start")

    def state(self):
        return self.driver.find_element(By.TAG_NAME, "body").get_attribute("data-state")

    def choose(self, path, kind="table"):
        """Chooses the file with the page's chooser and waits until the page is done."""
        field = self.driver.find_element(By.ID, kind + "-file")
        self.choose_with(field, path)

    def choose_with(self, field, path):
        self.driver.execute_script("document.body.dataset.state = 'chosen'")
        field.send_keys(str(pathlib.Path(path).resolve()))
        self.wait_done()

    def drop(self, path):
        """Drops the file on the page, as from a file manager, and waits until the page is done."""
        field = self.driver.execute_script("""
            const field = document.createElement('input');
            field.type = 'file';
            field.id = 'dropped-file';
            document.body.append(field);
            return field;""")
        field.send_keys(str(pathlib.Path(path).resolve()))
        self.driver.execute_script("""
            document.body.dataset.state = 'chosen';
            const field = document.getElementById('dropped-file');
            const carried = new DataTransfer();
            carried.items.add(field.files[0]);
            field.remove();
            document.dispatchEvent(new DragEvent('drop', { dataTransfer: carried, bubbles: true, cancelable: true }));""")
        self.wait_done()

    def wait_done(self):
        self.wait(lambda driver: self.state() in ("ready", "failed"), WORK_WAIT, "the page did not finish")
        if self.state() == "failed":
            raise AssertionError(self.driver.find_element(By.ID, "status").text)

    def download(self, button_id, name):
        """Presses the button and returns the bytes of the file it saves."""
        self.press(self.driver.find_element(By.ID, button_id), name)
        return self.downloaded(name)

    def press(self, button, name):
        target = self.downloads / name
        if target.exists():
            target.unlink()
        button.click()

    def downloaded(self, name):
        target = self.downloads / name
        self.wait(lambda driver: target.exists() and not any(self.downloads.glob("*.crdownload")),
                  WORK_WAIT, f"{name} was not saved")
        data = target.read_bytes()
        target.unlink()
        return data

    def requests(self):
        """The URL of every request that the browser has started."""
        urls = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                urls.append(message["params"]["request"]["url"])
        return urls

