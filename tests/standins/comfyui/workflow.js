// What the stand-in checks in a submitted workflow before it queues it, and the order in
// which it runs the nodes. Only the node classes the app patches are known in detail;
// any other class is accepted and runs as a no-op, as an installed custom node would.
import fs from 'node:fs';
import path from 'node:path';

const SAMPLERS = ['euler', 'euler_cfg_pp', 'euler_ancestral', 'euler_ancestral_cfg_pp', 'heun', 'heunpp2',
  'dpm_2', 'dpm_2_ancestral', 'lms', 'dpm_fast', 'dpm_adaptive', 'dpmpp_2s_ancestral', 'dpmpp_sde',
  'dpmpp_sde_gpu', 'dpmpp_2m', 'dpmpp_2m_sde', 'dpmpp_2m_sde_gpu', 'dpmpp_3m_sde', 'dpmpp_3m_sde_gpu',
  'ddpm', 'lcm', 'ipndm', 'ipndm_v', 'deis', 'res_multistep', 'ddim', 'uni_pc', 'uni_pc_bh2'];
const SCHEDULERS = ['simple', 'sgm_uniform', 'karras', 'exponential', 'ddim_uniform', 'beta', 'normal',
  'linear_quadratic', 'kl_optimal'];
const MAX_RESOLUTION = 16384;

const int = (min, max) => ({ type: 'INT', min, max });
const float = (min, max) => ({ type: 'FLOAT', min, max });
const INPUTS = {
  LoadImage: { image: { type: 'IMAGE_FILE' } },
  EmptyLatentImage: { width: int(16, MAX_RESOLUTION), height: int(16, MAX_RESOLUTION), batch_size: int(1, 4096) },
  KSampler: {
    seed: int(0, 2 ** 64), steps: int(1, 10000), cfg: float(0, 100),
    sampler_name: { type: 'LIST', values: SAMPLERS }, scheduler: { type: 'LIST', values: SCHEDULERS },
    denoise: float(0, 1),
  },
  SaveImage: { filename_prefix: { type: 'STRING' } },
};
export const OUTPUT_CLASS = 'SaveImage';

const isLink = (value) => Array.isArray(value) && value.length === 2 && typeof value[0] === 'string';

function linkedIds(node) {
  return Object.values(node.inputs ?? {}).filter(isLink).map((link) => link[0]);
}

export function outputIds(prompt) {
  return Object.keys(prompt).filter((id) => prompt[id].class_type === OUTPUT_CLASS);
}

// Every node, each after the nodes it reads from; otherwise in the workflow's key order.
export function runOrder(prompt) {
  const order = [];
  const seen = new Set();
  const visit = (id) => {
    if (seen.has(id) || !prompt[id]) return;
    seen.add(id);
    linkedIds(prompt[id]).forEach(visit);
    order.push(id);
  };
  Object.keys(prompt).forEach(visit);
  return order;
}

// The nodes `from` reads from, directly or through others, itself included.
function upstream(prompt, from) {
  const seen = new Set();
  const visit = (id) => {
    if (seen.has(id) || !prompt[id]) return;
    seen.add(id);
    linkedIds(prompt[id]).forEach(visit);
  };
  visit(from);
  return seen;
}

function dependentOutputs(prompt, id) {
  return outputIds(prompt).filter((output) => upstream(prompt, output).has(id));
}

// The input folder's file for a LoadImage name, or null when the name leads outside it.
export function inputFile(inputDir, name) {
  const file = path.resolve(inputDir, name);
  return file.startsWith(path.resolve(inputDir) + path.sep) ? file : null;
}

function inputError(type, message, details, name, value) {
  return { type, message, details, extra_info: { input_name: name, received_value: value ?? null } };
}

function checkInput(name, rule, value, inputDir) {
  if (value === undefined) return inputError('required_input_missing', 'Required input is missing', name, name);
  if (isLink(value)) return null;
  if (rule.type === 'IMAGE_FILE') {
    const file = typeof value === 'string' ? inputFile(inputDir, value) : null;
    if (file && fs.existsSync(file)) return null;
    return { type: 'custom_validation_failed', message: 'Custom validation failed for node',
      details: `${name} - Invalid image file: ${value}`, extra_info: {} };
  }
  if (rule.type === 'LIST') {
    if (rule.values.includes(value)) return null;
    return inputError('value_not_in_list', 'Value not in list', `${name}: '${value}' not in ${JSON.stringify(rule.values)}`, name, value);
  }
  if (rule.type === 'STRING') {
    return typeof value === 'string' ? null
      : inputError('invalid_input_type', 'Failed to convert an input value to a STRING value', `${name}, ${JSON.stringify(value)}`, name, value);
  }
  if (typeof value !== 'number' || (rule.type === 'INT' && !Number.isInteger(value))) {
    return inputError('invalid_input_type', `Failed to convert an input value to a ${rule.type} value`, `${name}, ${JSON.stringify(value)}`, name, value);
  }
  if (value < rule.min) return inputError('value_smaller_than_min', `Value ${value} smaller than min of ${rule.min}`, `${name}`, name, value);
  if (value > rule.max) return inputError('value_bigger_than_max', `Value ${value} bigger than max of ${rule.max}`, `${name}`, name, value);
  return null;
}

function refusal(type, message, details, nodeErrors = {}) {
  return { error: { type, message, details, extra_info: {} }, node_errors: nodeErrors };
}

// The 400 answer for a /prompt body, or null when the workflow may be queued.
export function checkPromptBody(body, inputDir) {
  const prompt = body?.prompt;
  if (prompt === null || typeof prompt !== 'object' || Array.isArray(prompt)) {
    return refusal('no_prompt', 'No prompt provided', 'No prompt provided');
  }
  for (const [id, node] of Object.entries(prompt)) {
    if (node === null || typeof node !== 'object' || typeof node.class_type !== 'string') {
      return refusal('invalid_prompt', 'Cannot execute because a node is missing the class_type property.', `Node ID '#${id}'`);
    }
  }
  if (outputIds(prompt).length === 0) return refusal('prompt_no_outputs', 'Prompt has no outputs', '');
  const nodeErrors = {};
  for (const [id, node] of Object.entries(prompt)) {
    const rules = INPUTS[node.class_type] ?? {};
    const inputs = node.inputs !== null && typeof node.inputs === 'object' ? node.inputs : {};
    const errors = Object.entries(rules).map(([name, rule]) => checkInput(name, rule, inputs[name], inputDir)).filter(Boolean);
    if (errors.length) nodeErrors[id] = { errors, dependent_outputs: dependentOutputs(prompt, id), class_type: node.class_type };
  }
  if (Object.keys(nodeErrors).length === 0) return null;
  return refusal('prompt_outputs_failed_validation', 'Prompt outputs failed validation', '', nodeErrors);
}
