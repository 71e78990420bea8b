"use strict";
// The page as the dialog's view: HalvanePage carries out what the module's WebDialogView asks
// (on the browser's main thread) and hands the user's actions to the dialog's controller.
const $ = (id) => document.getElementById(id);
const params = new URLSearchParams(window.location.search);
const simulate = params.has("simulate");
const kSettingsKey = "halvane-updater/setting.ini";
const kSettingsFile = "/settings/setting.ini";
const kControls = {1000: "update", 1010: "browse", 1012: "get-version", 1022: "device"};
const kLinkPictures = ["home", "facebook", "youtube", "twitter", "instagram", "discord", "github"];
const kAction = {update: 1, browse: 2, getVersion: 3, selectDevice: 4, copyLog: 5,
                 copyLogRows: 6, saveLog: 7, bootloaderChooserClosed: 8};

// Where the browser has no WebHID: no device, and the chooser finds nothing.
const kNoHid = {addEventListener() {}, getDevices: async () => [], requestDevice: async () => []};

let droppedFile = null;
let transferUnderway = false;

function action(kind, argument = 0, text = "") {
  HalvaneHid.withText(text, (pointer) => Module._web_action(kind, argument, pointer));
}

function answer(accepted, text = "") {
  HalvaneHid.withText(text, (pointer) => Module._web_answer(accepted ? 1 : 0, pointer));
}

// The firmware the user chose goes into the module's working folder under its own name, which
// is what the path box shows and what the browser's storage remembers.
async function storeFirmware(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  Module.FS.writeFile("/firmware/" + file.name, bytes);
  return file.name;
}

const HalvanePage = {
  start() {
    const hid = simulate ? new SimHid(Module, params.get("simulate") || "",
                                      params.has("ask-bootloader"))
                         : navigator.hid || kNoHid;
    HalvaneHid.start(Module, hid);
  },

  ready() {
    $("dialog").setAttribute("aria-busy", "false");
    document.body.dataset.ready = "1";
  },

  setControlEnabled(id, enabled) {
    if (kControls[id]) $(kControls[id]).disabled = !enabled;
  },

  setNote(text) { $("note").textContent = text; },
  setPath(text) { $("path").value = text; },

  setDevices(items, selected) {
    const list = $("device");
    list.replaceChildren(...items.map(([text, tooltip], index) => {
      const option = new Option(text, String(index), false, index === selected);
      option.title = tooltip;
      return option;
    }));
    list.selectedIndex = selected;
    list.title = selected >= 0 ? items[selected][1] : "";
  },

  progressHigh: 0,
  setProgressRange(high) { this.progressHigh = high; this.setProgressPosition(0); },
  setProgressPosition(position) {
    const percent = this.progressHigh > 0
        ? Math.floor(Math.min(position, this.progressHigh) * 100 / this.progressHigh) : 0;
    $("progress-bar").style.width = percent + "%";
    $("progress-text").textContent = percent + "%";
    $("progress").setAttribute("aria-valuenow", String(percent));
  },

  // colour: 0x00BBGGRR, 0 = the text colour.
  appendLog(text, colour) {
    const log = $("log");
    const row = document.createElement("li");
    row.textContent = text;
    if (colour) {
      row.style.color = `rgb(${colour & 0xFF}, ${(colour >> 8) & 0xFF}, ${(colour >> 16) & 0xFF})`;
    }
    log.append(row);
    log.scrollTop = log.scrollHeight;
  },

  setClipboard(text) {
    navigator.clipboard.writeText(text).catch((error) => console.warn("clipboard:", error));
  },

  askOpenFile(accept) {
    if (droppedFile) {
      const name = droppedFile;
      droppedFile = null;
      answer(true, name);
      return;
    }
    const input = $("file");
    input.accept = accept;
    input.value = "";
    const finish = async () => {
      input.onchange = input.oncancel = null;
      const file = input.files && input.files[0];
      answer(Boolean(file), file ? await storeFirmware(file) : "");
    };
    input.onchange = finish;
    input.oncancel = finish;
    input.click();
  },

  storeSettings() {
    try {
      localStorage.setItem(kSettingsKey, Module.FS.readFile(kSettingsFile, {encoding: "utf8"}));
    } catch (error) {
      console.warn("settings:", error);
    }
  },

  download(path) {
    const bytes = Module.FS.readFile(path);
    Module.FS.unlink(path);
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([bytes], {type: "text/plain"}));
    link.download = path.slice(path.lastIndexOf("/") + 1);
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  },

  showMessage(text, yesNo, defaultYes) {
    const box = $("message");
    $("message-text").textContent = text;
    $("message-yes").hidden = $("message-no").hidden = !yesNo;
    $("message-ok").hidden = yesNo;
    box.onclose = () => answer(box.returnValue === "yes" || box.returnValue === "ok");
    box.returnValue = "";
    box.showModal();
    (yesNo ? $(defaultYes ? "message-yes" : "message-no") : $("message-ok")).focus();
  },

  showBootloaderQuestion(show) {
    $("bootloader-question").hidden = !show;
    if (show) $("connect-bootloader").focus();
  },

  setTransferUnderway(underway) { transferUnderway = Boolean(underway); },
};

function wirePage() {
  $("update").onclick = () => action(kAction.update);
  $("browse").onclick = () => action(kAction.browse);
  $("get-version").onclick = () => action(kAction.getVersion);
  $("device").onchange = (event) => action(kAction.selectDevice, event.target.selectedIndex);
  $("copy-log").onclick = () => action(kAction.copyLog);
  $("save-log").onclick = () => action(kAction.saveLog);
  $("connect").onclick = () => HalvaneHid.choose();
  $("connect-bootloader").onclick = async () => {
    await HalvaneHid.choose();
    action(kAction.bootloaderChooserClosed);
  };
  $("about").onclick = () => $("about-box").showModal();
  $("simulate").onclick = () => { window.location.search = "?simulate"; };
  if (simulate) $("simulate").hidden = true;
  // Enter on any control is Update, as in the desktop dialog.
  $("dialog").addEventListener("keydown", (event) => {
    if (event.key === "Enter" && event.target.tagName !== "BUTTON") {
      event.preventDefault();
      if (!$("update").disabled) action(kAction.update);
    }
  });
  // The copy key over a selection in the log copies those rows through the dialog's logic.
  document.addEventListener("copy", (event) => {
    const selection = document.getSelection();
    const rows = [...$("log").children];
    const chosen = rows.flatMap((row, index) =>
      selection && selection.containsNode(row, true) ? [index] : []);
    if (chosen.length === 0) return;
    event.preventDefault();
    action(kAction.copyLogRows, 0, chosen.join(","));
  });
  // A file dropped anywhere on the page is chosen as Browse would choose it.
  document.addEventListener("dragover", (event) => {
    event.preventDefault();
    document.body.classList.add("dragging");
  });
  document.addEventListener("dragleave", () => document.body.classList.remove("dragging"));
  document.addEventListener("drop", async (event) => {
    event.preventDefault();
    document.body.classList.remove("dragging");
    const file = event.dataTransfer.files[0];
    if (!file || $("browse").disabled) return;
    droppedFile = await storeFirmware(file);
    action(kAction.browse);
  });
  // Closing or reloading the tab mid-transfer leaves the keyboard in its bootloader: ask first.
  window.addEventListener("beforeunload", (event) => {
    if (!transferUnderway) return;
    event.preventDefault();
    event.returnValue = "";
  });
}

function showLinks() {
  const texts = JSON.parse(Module.UTF8ToString(Module._web_dialog_texts()));
  $("about-version").textContent = "halvane-updater " + texts.version;
  $("links").replaceChildren(...texts.links.map((link, index) => {
    const anchor = document.createElement("a");
    anchor.href = link.url;
    anchor.target = "_blank";
    anchor.rel = "noopener";
    anchor.title = link.toolTip;
    const picture = new Image();
    picture.src = `pictures/link_${kLinkPictures[index]}.png`;
    picture.alt = link.caption;
    anchor.append(picture);
    return anchor;
  }));
}

function unsupported(text) {
  $("dialog").hidden = true;
  $("unsupported").hidden = false;
  $("unsupported").textContent = text;
}

var Module = {
  preRun: [() => {
    const stored = localStorage.getItem(kSettingsKey);
    Module.FS.mkdir("/settings");
    if (stored !== null) Module.FS.writeFile(kSettingsFile, stored);
  }],
  onRuntimeInitialized: showLinks,
  print: (text) => console.log(text),
  printErr: (text) => console.warn(text),
};

wirePage();
if (!simulate && !("hid" in navigator)) {
  unsupported("This browser has no WebHID. Use a recent Chrome or Edge, or press the button " +
              "below to try the updater with an emulated keyboard.");
  $("dialog").hidden = false;
}
if (window.crossOriginIsolated) {
  const script = document.createElement("script");
  script.src = "halvane-updater.js";
  document.body.append(script);
} else if (!navigator.serviceWorker || !window.isSecureContext) {
  unsupported("This page needs a secure origin (https:// or http://localhost) to run.");
}
