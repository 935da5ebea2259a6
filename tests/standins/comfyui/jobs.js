// The stand-in's queue, its one worker and its history. Jobs run one at a time; a job
// checks for an interrupt before each node and after each sampler step, so an interrupt
// takes effect only there, and a queue clear drops waiting jobs, never the running one.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { looksLikeImage, shadedPng } from './png.js';
import { OUTPUT_CLASS, inputFile, outputIds, runOrder } from './workflow.js';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const FOREIGN_CLIENT = 'another-client';
// How often a held job looks for its release, and how long it waits for it at most.
const HOLD_CHECK_MS = 20;
const HOLD_LIMIT_MS = 10 * 60 * 1000;

function escapeRegExp(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

// The next free number for `base` in `folder`: one past the highest already on disk, and
// past the highest this run handed out, so a name steered to stay unwritten is not
// handed out a second time.
function nextCounter(folder, base, issued) {
  const pattern = new RegExp(`^${escapeRegExp(base)}_(\\d+)_`);
  const key = path.join(folder, base);
  let highest = issued.get(key) ?? 0;
  for (const name of fs.existsSync(folder) ? fs.readdirSync(folder) : []) {
    const match = pattern.exec(name);
    if (match) highest = Math.max(highest, Number(match[1]));
  }
  issued.set(key, highest + 1);
  return highest + 1;
}

// A preview as the server sends it while sampling: an event number and an image format
// number ahead of a small picture, in a binary frame that carries no JSON.
function previewFrame(step) {
  return Buffer.concat([Buffer.from([0, 0, 0, 1, 0, 0, 0, 2]), shadedPng(8, 8, [step, step, step])]);
}

function within(root, file) {
  const relative = path.relative(path.resolve(root), path.resolve(file));
  return relative === '' || (!relative.startsWith('..') && !path.isAbsolute(relative));
}

export function createJobs({ settings, inputDir, outputDir, hub, log }) {
  const state = { number: 0, pending: [], running: null, history: new Map(), foreign: { running: [], pending: [] } };
  const moments = { clearedAt: null, foreignShown: false };
  const issued = new Map();

  const entry = (job) => [job.number, job.id, job.prompt, { client_id: job.clientId }, outputIds(job.prompt)];
  const remaining = () => state.foreign.running.length + state.foreign.pending.length + state.pending.length + (state.running ? 1 : 0);
  const statusFrame = (sid) => ({ type: 'status', data: Object.assign({ status: { exec_info: { queue_remaining: remaining() } } }, sid ? { sid } : {}) });
  const broadcastStatus = () => hub.broadcast(statusFrame());

  function showForeign() {
    moments.foreignShown = true;
    const make = (count, kind) => Array.from({ length: count }, (_, i) => [-1000 - i, `foreign-${kind}-${i + 1}`, {}, { client_id: FOREIGN_CLIENT }, []]);
    state.foreign = { running: make(settings.foreign.running, 'running'), pending: make(settings.foreign.pending, 'pending') };
    log({ event: 'foreign_jobs', running: settings.foreign.running, pending: settings.foreign.pending });
    broadcastStatus();
    if (settings.foreignMs > 0) {
      setTimeout(() => {
        state.foreign = { running: [], pending: [] };
        broadcastStatus();
        pump();
      }, settings.foreignMs);
    }
  }

  function pump() {
    if (state.running || state.foreign.running.length || state.foreign.pending.length) return;
    const job = state.pending[0];
    if (!job) return;
    const wait = job.readyAt - Date.now();
    if (wait > 0) setTimeout(pump, wait);
    else run(job);
  }

  function saveImage(job, id, node) {
    const prefix = typeof node.inputs.filename_prefix === 'string' ? node.inputs.filename_prefix : 'ComfyUI';
    const prefixFolder = path.dirname(prefix) === '.' ? '' : path.dirname(prefix);
    if (!within(outputDir, path.join(outputDir, prefixFolder))) {
      return { fault: { type: 'Exception', message: 'Saving image outside the output folder is not allowed.' } };
    }
    const subfolder = path.join(settings.subfolder, prefixFolder);
    const folder = path.join(outputDir, subfolder);
    const base = path.basename(prefix);
    const missing = settings.missingFiles === 'all' || (settings.missingFiles instanceof Set && settings.missingFiles.has(id));
    let filename;
    // A folder that cannot be written fails the job in this node, as a disk error would.
    try {
      fs.mkdirSync(folder, { recursive: true });
      filename = `${base}_${String(nextCounter(folder, base, issued)).padStart(5, '0')}_.png`;
      if (!missing) {
        const colour = [...crypto.createHash('sha1').update(`${job.id}:${id}`).digest().subarray(0, 3)];
        fs.writeFileSync(path.join(folder, filename), shadedPng(settings.imageSize.width, settings.imageSize.height, colour, settings.imageNoise));
      }
    } catch (error) {
      return { fault: { type: 'OSError', message: error.message } };
    }
    return { images: [{ filename, subfolder: subfolder.split(path.sep).join('/').replace(/^\.$/, ''), type: 'output' }] };
  }

  function loadImage(node) {
    const name = node.inputs.image;
    if (Array.isArray(name)) return null;
    const file = inputFile(inputDir, String(name)) ?? String(name);
    if (!fs.existsSync(file)) return { type: 'FileNotFoundError', message: `[Errno 2] No such file or directory: '${file}'` };
    try {
      if (looksLikeImage(fs.readFileSync(file).subarray(0, 16))) return null;
    } catch (error) {
      return { type: 'OSError', message: error.message };
    }
    return { type: 'PIL.UnidentifiedImageError', message: `cannot identify image file '${file}'` };
  }

  // A job held by the test stays running until the release file is written or the job
  // is interrupted, whichever comes first.
  async function holdUntilReleased(job) {
    if (!settings.holdFile) return;
    log({ event: 'held', prompt_id: job.id });
    const deadline = Date.now() + HOLD_LIMIT_MS;
    while (!fs.existsSync(settings.holdFile) && !job.interrupted && Date.now() < deadline) await sleep(HOLD_CHECK_MS);
  }

  // Where a steered failure strikes: the first node of the named class, else the last.
  function failingNode(order, prompt) {
    if (!settings.fail) return null;
    return order.find((id) => prompt[id].class_type === settings.failNodeType) ?? order[order.length - 1];
  }

  async function run(job) {
    state.running = job;
    state.pending.shift();
    broadcastStatus();
    const messages = [];
    const note = (type, data) => {
      const full = Object.assign({ prompt_id: job.id }, data, { timestamp: Date.now() });
      messages.push([type, full]);
      hub.sendTo(job.clientId, { type, data: full });
    };
    const tell = (type, data) => hub.sendTo(job.clientId, { type, data: Object.assign(data, { prompt_id: job.id }) });
    note('execution_start', {});
    note('execution_cached', { nodes: [] });
    const order = runOrder(job.prompt);
    const failAt = failingNode(order, job.prompt);
    const executed = [];
    const outputs = {};
    let ending = null;
    const interrupted = (id) => ({ type: 'execution_interrupted', data: { node_id: id, node_type: job.prompt[id].class_type, executed: [...executed] } });
    const failed = (id, fault) => ({ type: 'execution_error', data: Object.assign(
      { node_id: id, node_type: job.prompt[id].class_type, executed: [...executed] },
      fault.message === null ? {} : { exception_message: fault.message + '\n' },
      { exception_type: fault.type, traceback: [], current_inputs: {}, current_outputs: {} }) });

    for (const id of order) {
      const node = job.prompt[id];
      if (id === failAt && settings.fail === 'interrupted') job.interrupted = true;
      if (job.interrupted) { ending = interrupted(id); break; }
      tell('executing', { node: id, display_node: id });
      const steps = node.class_type === 'KSampler' && Number.isInteger(node.inputs?.steps) ? node.inputs.steps : 0;
      if (steps > 0) await holdUntilReleased(job);
      for (let step = 1; step <= steps && !ending; step += 1) {
        await sleep(settings.stepMs);
        if (job.interrupted) ending = interrupted(id);
        else tell('progress', { value: step, max: steps, node: id });
        if (!ending && settings.previews) hub.sendBinaryTo(job.clientId, previewFrame(step));
      }
      if (ending) break;
      if (id === failAt) { ending = failed(id, { type: settings.failType, message: settings.failMessage }); break; }
      const fault = node.class_type === 'LoadImage' ? loadImage(node) : null;
      const saved = node.class_type === OUTPUT_CLASS ? saveImage(job, id, node) : null;
      if (fault || saved?.fault) { ending = failed(id, fault ?? saved.fault); break; }
      if (saved) {
        outputs[id] = { images: saved.images };
        tell('executed', { node: id, display_node: id, output: { images: saved.images } });
      }
      executed.push(id);
    }

    if (ending) note(ending.type, ending.data);
    else note('execution_success', {});
    const record = {
      prompt: entry(job),
      outputs,
      status: { status_str: ending ? 'error' : 'success', completed: !ending, messages },
      meta: Object.fromEntries(Object.keys(outputs).map((id) => [id, { node_id: id, display_node: id, parent_node: null, real_node_id: id }])),
    };
    if (settings.noOutputs) delete record.outputs;
    state.history.set(job.id, record);
    log({ event: 'job_done', prompt_id: job.id, status: record.status.status_str, outputs });
    // The last word on a job comes only once its history entry can be read.
    tell('executing', { node: null });
    state.running = null;
    broadcastStatus();
    pump();
  }

  if (settings.foreignFrom === 'start') showForeign();

  return {
    statusFrame,
    submit(prompt, clientId) {
      if (settings.foreignFrom === 'after_prompt' && !moments.foreignShown) showForeign();
      const job = { number: state.number++, id: crypto.randomUUID(), prompt, clientId, readyAt: Date.now() + settings.pendingMs, interrupted: false };
      if (settings.vanish) return job;
      state.pending.push(job);
      broadcastStatus();
      pump();
      return job;
    },
    interrupt(promptId) {
      if (state.running && (promptId === undefined || promptId === state.running.id)) state.running.interrupted = true;
    },
    clear() {
      state.pending = [];
      moments.clearedAt ??= Date.now();
      broadcastStatus();
    },
    remove(ids) {
      state.pending = state.pending.filter((job) => !ids.includes(job.id));
      broadcastStatus();
    },
    queue() {
      const reply = {
        queue_running: [...state.foreign.running, ...(state.running ? [entry(state.running)] : [])],
        queue_pending: [...state.foreign.pending, ...state.pending.map(entry)],
      };
      // Jobs steered to appear after a clear show up only once the reading that confirms
      // the clear has been answered.
      if (settings.foreignFrom === 'after_clear' && moments.clearedAt !== null && !moments.foreignShown) showForeign();
      return reply;
    },
    history: (id) => state.history.get(id),
    allHistory: () => Object.fromEntries(state.history),
  };
}
