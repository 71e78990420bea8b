"use strict";
// The page's half of the WebHID backend (src/hid/webhid): it reports the devices the page has
// permission for, their input reports and the ends of opens and writes to the module, and
// carries out what the backend starts. `hid` is navigator.hid, or the emulated keyboard's
// stand-in for it (sim_hid.js).
const HalvaneHid = {
  hid: null,
  module: null,
  devices: new Map(),  // path -> HIDDevice
  paths: new WeakMap(),  // HIDDevice -> path
  nextPath: 1,

  withText(text, use) {
    const size = this.module.lengthBytesUTF8(text) + 1;
    const pointer = this.module._malloc(size);
    this.module.stringToUTF8(text, pointer, size);
    try { return use(pointer); } finally { this.module._free(pointer); }
  },

  withBytes(bytes, use) {
    const pointer = this.module._malloc(Math.max(bytes.length, 1));
    (this.module.HEAPU8 || HEAPU8).set(bytes, pointer);
    try { return use(pointer); } finally { this.module._free(pointer); }
  },

  // Reports the devices the page may use already, then says so (the dialog starts after that).
  async start(module, hid) {
    this.module = module;
    this.hid = hid;
    hid.addEventListener("connect", (event) => this.added(event.device));
    hid.addEventListener("disconnect", (event) => this.removed(event.device));
    try {
      for (const device of await hid.getDevices()) this.added(device);
    } finally {
      module._web_action(0, 0, 0);
    }
  },

  filters() {
    return JSON.parse(this.module.UTF8ToString(this.module._webhid_chooser_filters()));
  },

  // The browser's chooser, filtered to the maker's update interfaces. Picked devices are
  // reported as they would be when they connect.
  async choose() {
    let picked = [];
    try {
      picked = await this.hid.requestDevice({filters: this.filters()});
    } catch (error) {
      console.warn("chooser:", error);
    }
    for (const device of picked) this.added(device);
    return picked.length;
  },

  pathOf(device) {
    let path = this.paths.get(device);
    if (!path) {
      path = "webhid:" + this.nextPath++;
      this.paths.set(device, path);
      device.addEventListener("inputreport", (event) => this.input(path, event));
    }
    return path;
  },

  added(device) {
    const path = this.pathOf(device);
    this.devices.set(path, device);
    const usages = [];
    for (const collection of device.collections)
      usages.push(collection.usagePage, collection.usage);
    const words = new Uint8Array(new Uint16Array(usages).buffer);
    this.withText(path, (pathText) => this.withText(device.productName || "", (name) =>
      this.withBytes(words, (collections) => this.module._webhid_device_added(
        pathText, device.vendorId, device.productId, name, collections, usages.length / 2))));
  },

  removed(device) {
    const path = this.paths.get(device);
    if (!path || !this.devices.has(path)) return;
    this.devices.delete(path);
    this.withText(path, (pathText) => this.module._webhid_device_removed(pathText));
  },

  input(path, event) {
    const data = new Uint8Array(event.data.buffer, event.data.byteOffset, event.data.byteLength);
    this.withText(path, (pathText) => this.withBytes(data, (bytes) =>
      this.module._webhid_input(pathText, event.reportId, bytes, data.length)));
  },

  // Called by the module (webhid_page_emscripten.cpp).
  open(path, request) {
    const device = this.devices.get(path);
    if (!device) {
      this.module._webhid_open_done(request, 0, 0);
      return;
    }
    (device.opened ? Promise.resolve() : device.open()).then(
      () => this.module._webhid_open_done(request, 1, 0),
      (error) => {
        console.warn("open", path, error);
        this.module._webhid_open_done(request, 0, error && error.name === "NotAllowedError" ? 1 : 0);
      });
  },

  send(path, reportId, bytes, request) {
    const device = this.devices.get(path);
    if (!device) {
      this.module._webhid_write_done(request, 0);
      return;
    }
    device.sendReport(reportId, bytes).then(
      () => this.module._webhid_write_done(request, 1),
      () => this.module._webhid_write_done(request, 0));
  },

  close(path) {
    const device = this.devices.get(path);
    if (device && device.opened) device.close().catch(() => {});
  },
};
