// The navigation: a column on wide screens, a drawer from the left on a phone.
import { esc } from './escape.js';
import { PAGES, byId, redraw, state } from './page-state.js';

export function navMarkup() {
  return PAGES.map(([id, label]) => {
    const active = id === state.page ? ' active' : '';
    return `<button type="button" class="nav-button${active}" data-page="${esc(id)}">${esc(label)}</button>`;
  }).join('');
}

export function bindNav(nav) {
  for (const button of nav.querySelectorAll('[data-page]')) {
    button.addEventListener('click', () => {
      state.page = button.dataset.page;
      closeNav();
      redraw.render();
    });
  }
}

function openNav() {
  byId('sideNav').classList.add('open');
  byId('navOverlay').classList.remove('hidden');
  byId('menuButton').setAttribute('aria-expanded', 'true');
}

export function closeNav() {
  byId('sideNav').classList.remove('open');
  byId('navOverlay').classList.add('hidden');
  byId('menuButton').setAttribute('aria-expanded', 'false');
}

export function toggleNav() {
  if (byId('sideNav').classList.contains('open')) closeNav();
  else openNav();
}
