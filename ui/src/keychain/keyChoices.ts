// The choices of the key dialog's select fields.

export interface Choice {
  value: string;
  label: string;
}

export const ALGORITHM_CHOICES: Choice[] = ['RSA', 'ECDSA', 'Ed25519', 'DSA'].map((value) => ({ value, label: value }));

/** A stored value outside the choices is still shown as what it is. */
export function choicesWith(choices: Choice[], value: string): Choice[] {
  return value === '' || choices.some((choice) => choice.value === value) ? choices : [...choices, { value, label: value }];
}
