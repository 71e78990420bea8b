"use strict";
// A stand-in for navigator.hid backed by the emulated keyboard compiled into the module
// (src/ui/web/sim_bridge.cpp), for "Try it without a keyboard" and the page's tests: the page's
// WebHID backend runs over it unchanged. `settings` are those of the desktop's --simulate
// (e.g. "pull-after=40"); with `askBootloader` the page has no permission for the bootloader
// until it is picked in the (here: instant) chooser, as with a real keyboard seen the first time.
// How long after a request its reply is looked for continuously; a later one (a fault's delay)
// comes with the timer.
const kReplyWatchMs = 50;

class SimHid extends EventTarget {
  constructor(module, settings, askBootloader) {
    super();
    this.module = module;
    this.askBootloader = askBootloader;
    this.devices = new Map();  // path -> SimHidDevice, present now
    this.granted = new Set();  // paths
    const error = this.call("sim_start", settings);
    if (error) throw new Error("simulate: " + error);
    for (const info of JSON.parse(this.call("sim_devices"))) this.attach(info, false);
    // The keyboard leaves and comes back on its own time (a restart into the bootloader).
    this.timer = setInterval(() => this.poll(), 5);
    // A reply due a moment after its request (the keyboard's latency) is looked for at once
    // and again until it comes, not at the next tick of the timer, which would add its 4 ms to
    // every transaction.
    this.channel = new MessageChannel();
    this.channel.port1.onmessage = () => this.watch();
    this.watching = false;
  }

  // Called after each request: keeps looking for replies while one is awaited.
  expectReply() {
    if (this.watching) return;
    this.watching = true;
    this.channel.port2.postMessage(0);
  }

  watch() {
    this.watching = false;
    let awaited = false;
    for (const device of this.devices.values()) {
      device.pump();
      awaited = awaited || performance.now() < device.awaitUntil;
    }
    if (awaited) this.expectReply();
  }

  call(name, text) {
    const module = this.module;
    if (text === undefined) return module.UTF8ToString(module["_" + name]());
    const size = module.lengthBytesUTF8(text) + 1;
    const pointer = module._malloc(size);
    module.stringToUTF8(text, pointer, size);
    try {
      const result = module["_" + name](pointer);
      return typeof result === "number" && name !== "sim_open" ? module.UTF8ToString(result) : result;
    } finally {
      module._free(pointer);
    }
  }

  attach(info, announce) {
    const device = new SimHidDevice(this, info);
    this.devices.set(info.path, device);
    if (!(this.askBootloader && info.productId === 0xD000)) this.granted.add(info.path);
    if (announce && this.granted.has(info.path)) this.fire("connect", device);
  }

  fire(type, device) {
    const event = new Event(type);
    event.device = device;
    this.dispatchEvent(event);
  }

  poll() {
    for (const [kind, path] of JSON.parse(this.call("sim_events"))) {
      if (kind === "add") {
        const info = JSON.parse(this.call("sim_devices")).find((d) => d.path === path);
        if (info) this.attach(info, true);
      } else {
        const device = this.devices.get(path);
        if (!device) continue;
        this.devices.delete(path);
        device.gone();
        if (this.granted.has(path)) this.fire("disconnect", device);
        this.granted.delete(path);
      }
    }
    for (const device of this.devices.values()) device.pump();
  }

  async getDevices() {
    return [...this.devices.values()].filter((device) => this.granted.has(device.path));
  }

  // The chooser picks every present device that fits a filter.
  async requestDevice({filters}) {
    const fits = (device) => filters.some((filter) =>
      filter.vendorId === device.vendorId &&
      (filter.productId === undefined || filter.productId === device.productId) &&
      device.collections.some((c) => c.usagePage === filter.usagePage && c.usage === filter.usage));
    const picked = [...this.devices.values()].filter(fits);
    for (const device of picked) this.granted.add(device.path);
    return picked;
  }
}

class SimHidDevice extends EventTarget {
  constructor(hid, info) {
    super();
    this.hid = hid;
    this.path = info.path;
    this.vendorId = info.vendorId;
    this.productId = info.productId;
    this.productName = info.productName;
    this.collections = info.collections.map(([usagePage, usage]) =>
      ({usagePage, usage, inputReports: [], outputReports: [], featureReports: []}));
    this.handle = 0;
    this.lastReportId = 0;
    this.awaitUntil = 0;  // performance.now() until which a reply is looked for
    this.present = true;
  }

  get opened() { return this.handle !== 0; }

  async open() {
    if (this.handle) return;
    const handle = this.present ? this.hid.call("sim_open", this.path) : 0;
    if (!handle) throw new DOMException("Failed to open the device.", "NotAllowedError");
    this.handle = handle;
  }

  async close() {
    if (this.handle) this.hid.module._sim_close(this.handle);
    this.handle = 0;
  }

  gone() {
    this.present = false;
    this.close();
  }

  async sendReport(reportId, data) {
    if (!this.handle) throw new DOMException("The device must be opened first.", "InvalidStateError");
    const module = this.hid.module;
    const frame = new Uint8Array(33);
    frame[0] = reportId;
    frame.set(new Uint8Array(data.buffer || data, data.byteOffset || 0, Math.min(32, data.byteLength)), 1);
    const pointer = module._malloc(33);
    (module.HEAPU8 || HEAPU8).set(frame, pointer);
    const ok = module._sim_write(this.handle, pointer);
    module._free(pointer);
    this.lastReportId = reportId;
    this.awaitUntil = performance.now() + kReplyWatchMs;
    this.pump();
    this.hid.expectReply();
    if (!ok) throw new DOMException("Failed to write the report.", "NetworkError");
  }

  // Hands the replies that are ready to the page as input reports.
  pump() {
    if (!this.handle) return;
    const module = this.hid.module;
    const pointer = module._malloc(33);
    try {
      while (module._sim_read(this.handle, pointer, this.lastReportId) === 1) {
        const report = (module.HEAPU8 || HEAPU8).slice(pointer, pointer + 33);
        const event = new Event("inputreport");
        event.device = this;
        event.reportId = report[0];
        event.data = new DataView(report.buffer, 1, 32);
        this.awaitUntil = 0;
        this.dispatchEvent(event);
      }
    } finally {
      module._free(pointer);
    }
  }
}
