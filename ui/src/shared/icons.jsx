// The icon set: line drawings on a 24 x 24 grid in the current text colour.

export function Icon({ size = 16, strokeWidth = 2, children }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width={strokeWidth}
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {children}
    </svg>
  );
}

export const HomeIcon = (props) => (
  <Icon {...props}>
    <path d="M3 10.5 12 3l9 7.5" />
    <path d="M5 9v11a1 1 0 0 0 1 1h12a1 1 0 0 0 1-1V9" />
    <path d="M10 21v-6h4v6" />
  </Icon>
);

export const AddIcon = (props) => (
  <Icon {...props}>
    <circle cx="12" cy="12" r="9" />
    <path d="M12 8v8M8 12h8" />
  </Icon>
);

export const GlobeIcon = (props) => (
  <Icon {...props}>
    <circle cx="12" cy="12" r="10" />
    <path d="M2 12h20" />
    <path d="M12 2c2.7 2.9 4 6.2 4 10s-1.3 7.1-4 10c-2.7-2.9-4-6.2-4-10s1.3-7.1 4-10z" />
  </Icon>
);

export const DatabaseIcon = (props) => (
  <Icon {...props}>
    <ellipse cx="12" cy="5" rx="9" ry="3" />
    <path d="M3 5v14c0 1.66 4 3 9 3s9-1.34 9-3V5" />
    <path d="M3 12c0 1.66 4 3 9 3s9-1.34 9-3" />
  </Icon>
);

export const ShieldIcon = (props) => (
  <Icon {...props}>
    <path d="M12 2.5 20 5.5v6.2c0 4.7-3.4 8.6-8 9.8-4.6-1.2-8-5.1-8-9.8V5.5z" />
  </Icon>
);

export const FileIcon = (props) => (
  <Icon {...props}>
    <path d="M14 3H6.5A1.5 1.5 0 0 0 5 4.5v15A1.5 1.5 0 0 0 6.5 21h11a1.5 1.5 0 0 0 1.5-1.5V8z" />
    <path d="M14 3v5h5" />
    <path d="M9 13h6M9 17h6" />
  </Icon>
);

export const ChartIcon = (props) => (
  <Icon {...props}>
    <rect x="3" y="3" width="18" height="18" rx="3" />
    <path d="M8 16.5v-4M12 16.5v-9M16 16.5v-6" />
  </Icon>
);

export const ClockIcon = (props) => (
  <Icon {...props}>
    <circle cx="12" cy="12" r="9" />
    <path d="M12 6.5V12l3.5 2" />
  </Icon>
);

export const SaveIcon = (props) => (
  <Icon {...props}>
    <path d="M5 3h11l5 5v11a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z" />
    <path d="M7.5 3v5h7V3" />
    <rect x="7" y="13" width="10" height="8" rx="1" />
  </Icon>
);

const GEAR =
  'M9.82 4.93L10.50 2.52L13.50 2.52L14.18 4.93L15.46 5.46L17.64 4.23L19.77 6.36L18.54 8.54' +
  'L19.07 9.82L21.48 10.50L21.48 13.50L19.07 14.18L18.54 15.46L19.77 17.64L17.64 19.77' +
  'L15.46 18.54L14.18 19.07L13.50 21.48L10.50 21.48L9.82 19.07L8.54 18.54L6.36 19.77' +
  'L4.23 17.64L5.46 15.46L4.93 14.18L2.52 13.50L2.52 10.50L4.93 9.82L5.46 8.54L4.23 6.36' +
  'L6.36 4.23L8.54 5.46Z';

export const GearIcon = (props) => (
  <Icon {...props}>
    <path d={GEAR} />
    <circle cx="12" cy="12" r="3" />
  </Icon>
);

export const SunIcon = (props) => (
  <Icon strokeWidth={1.75} {...props}>
    <circle cx="12" cy="12" r="4" />
    <path d="M12 2.5v2M12 19.5v2M2.5 12h2M19.5 12h2M5.3 5.3l1.4 1.4M17.3 17.3l1.4 1.4M5.3 18.7l1.4-1.4M17.3 6.7l1.4-1.4" />
  </Icon>
);

export const MoonIcon = (props) => (
  <Icon strokeWidth={1.75} {...props}>
    <path d="M20.5 14.6A8.5 8.5 0 1 1 9.4 3.5a6.8 6.8 0 0 0 11.1 11.1z" />
  </Icon>
);
